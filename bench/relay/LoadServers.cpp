#include "bench/relay/LoadServers.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "net/transport/EnetHost.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "servers/relay/io/DatagramBatching.h"
#include "servers/relay/RelayConfig.h"

using namespace orv::relay_server;

using orv::wire::Message;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;

namespace {

// This bounds each wait on its own, not the whole start: with three game servers, Start may wait
// this long three times over.
constexpr auto kStartPatience = std::chrono::seconds(10);

volatile std::sig_atomic_t g_stop = 0;

// The handler only sets a flag, so a child's loop finishes its current pass and leaves through its
// own cleanup.
void StopOnTerm() {
  signal(SIGTERM, [](int) { g_stop = 1; });
}

const std::vector<std::string> kLimits = {"--quiet", "--max-peers", "4000", "--max-rooms", "4000",
                                          // Every bot comes from one address.
                                          "--rooms-per-address", "1000000", "--pending-per-address", "4096",
                                          // A thousand rooms entering at once on a starved machine
                                          // outlast a game's ticket; only the entry waits longer.
                                          "--reservation-seconds", "120"};
// Only the relay's work is measured: every room is asked for at once and none is refused.
const std::vector<std::string> kNoAdmission = {"--new-rooms-per-second", "1000000", "--max-busy", "100"};
// This build's relay also limits the datagrams' wait; a --before build gets this too when
// its --help names the option.
const std::vector<std::string> kNoWaitLimit = {"--max-wait-ms", "0"};
// Every bot's connections come from one address, which may hold them all; and since an
// address gets half the new rooms a second when it asks alone (the rest is kept for a
// newcomer), the budget is doubled so that the bots' one address gets the default's.
// A --before build gets this too when it has the limits.
const std::vector<std::string> kOneAddress = {"--connections-per-address", "4000", "--new-rooms-per-second", "200"};
// The places the master holds at once for that one address: every bot between the master
// and the game server at once. A --before build gets this too when it has the limit.
const std::vector<std::string> kOneAddressPlaces = {"--reservations-per-address", "1000000"};

// Whether the relay binary lists option in its --help.
bool Offers(const std::string& binary, const std::string& option) {
  const std::string command = "'" + binary + "' --help 2>&1";
  FILE* help = popen(command.c_str(), "r");
  if (help == nullptr) return false;
  std::string text;
  char chunk[4096];
  while (const size_t read = std::fread(chunk, 1, sizeof chunk, help)) text.append(chunk, read);
  pclose(help);
  return text.find(option) != std::string::npos;
}
// The default limits, but for the connects at once and the places held of the one address
// every honest bot shares, which a hostile address is still held to.
const std::vector<std::string> kGuarded = {"--quiet", "--max-peers", "4000", "--max-rooms", "4000",
                                           "--rooms-per-address", "1000000", "--pending-per-address", "64",
                                           "--max-busy", "100", "--max-wait-ms", "0",
                                           "--reservations-per-address", "1000000"};

// Takes the first list by value, so the shared constant lists stay as they are.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A key for the step's master and game servers, drawn afresh.
std::string FreshKey() {
  // Each of the 32 hex digits carries four random bits, 128 in all.
  std::random_device device;
  std::string key;
  for (int i = 0; i < 32; ++i) key += "0123456789abcdef"[device() % 16];
  return key;
}

}  // namespace

// An empty list means every online CPU rather than "leave as is": a child inherits its parent's
// CPU mask, so the mask has to be widened explicitly.
bool PinToCpus(pid_t pid, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) {
    // CPU_SET with a number outside the set's range would not mark any CPU, so such a list is
    // refused before the process is touched.
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(cpu, &set);
  }
  if (cpus.empty()) {
    for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN) && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  return sched_setaffinity(pid, sizeof set, &set) == 0;
}

// Start can return false with some servers already up; these are ended here.
LoadServers::~LoadServers() { Stop(); }

// Runs this same binary in its echo mode and learns the port from the line it prints, as the
// system picks the port.
bool LoadServers::StartEcho(const Binaries& binaries, bool batched, const std::vector<int>& cpus) {
  auto echo = std::make_unique<ChildProcess>();
  std::vector<std::string> args = {binaries.self, "--echo-server"};
  if (batched) args.push_back("--batched");
  if (!echo->Start(args, CollectedOutput()) || !echo->WaitForOutput("\n", kStartPatience)) {
    std::fprintf(stderr, "the echo server did not start: %s\n", echo->Output().c_str());
    return false;
  }
  // Each server is one thread, so pinning its main thread pins all of its work. Unpinned,
  // it would keep the CPUs of the bots it was started from.
  if (!PinToCpus(echo->Pid(), cpus)) {
    std::fprintf(stderr, "cannot keep the echo server on the CPUs asked for\n");
    return false;
  }
  // Waiting for the newline above means that the number is complete by now. The 10 skips "echo
  // port ", so from "echo port 40123" atoi reads 40123.
  const std::string output = echo->Output();
  const size_t at = output.find("echo port ");
  if (at == std::string::npos) return false;
  // Port and process are added together, and only after every check, because Processes pairs the
  // two vectors by index.
  echoPorts_.push_back(static_cast<uint16_t>(std::atoi(output.c_str() + at + 10)));
  echoes_.push_back(std::move(echo));
  return true;
}

// A relay joins relays_ only once it runs, is pinned and is under its quota. Callers must start
// the roles in order, since the position in relays_ is what tells them apart later.
bool LoadServers::StartRelay(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<int>& cpus) {
  auto relay = std::make_unique<RelayProcess>(args, binary);
  if (!relay->Started()) {
    std::fprintf(stderr, "the relay did not start: %s\n", relay->Log().c_str());
    return false;
  }
  if (!PinToCpus(relay->Pid(), cpus)) {
    std::fprintf(stderr, "cannot keep the relay on the CPUs asked for\n");
    return false;
  }
  // A null quota means none. Otherwise every relay process of the step is added to the same one,
  // master and name server included.
  if (relayQuota_ != nullptr && !relayQuota_->Add(relay->Pid())) {
    std::fprintf(stderr, "cannot put the relay under its CPU quota (%s)\n", relayQuota_->Text().c_str());
    return false;
  }
  relays_.push_back(std::move(relay));
  return true;
}

bool LoadServers::Start(const Binaries& binaries, ServerKind kind, const Layout& layout) {
  relayQuota_ = layout.relayQuota;
  const int processes = std::max(1, layout.gameServers);
  if (kind == ServerKind::BareEcho || kind == ServerKind::BatchedEcho) {
    for (int i = 0; i < processes; ++i) {
      if (!StartEcho(binaries, kind == ServerKind::BatchedEcho, layout.serverCpus)) return false;
    }
    return true;
  }
  std::vector<std::string> limits;
  switch (kind) {
    // An older build gets the same limits, so that its admission does not turn rooms away
    // from a step that measures only the work per event.
    // The last of an option given twice holds: the budgets of kNoAdmission come after.
    case ServerKind::RelayBefore:
      limits = kLimits;
      if (Offers(binaries.before, kOneAddress.front())) limits = Joined(limits, kOneAddress);
      if (Offers(binaries.before, kOneAddressPlaces.front())) limits = Joined(limits, kOneAddressPlaces);
      limits = Joined(limits, kNoAdmission);
      if (Offers(binaries.before, kNoWaitLimit.front())) limits = Joined(limits, kNoWaitLimit);
      break;
    case ServerKind::Relay:
      limits = Joined(Joined(Joined(Joined(kLimits, kOneAddress), kOneAddressPlaces), kNoAdmission), kNoWaitLimit);
      break;
    case ServerKind::RelayAdmitting:
      limits = Joined(Joined(kLimits, kOneAddress), kOneAddressPlaces);
      break;
    default:
      limits = kGuarded;
      break;
  }
  const bool older = kind == ServerKind::RelayBefore || kind == ServerKind::RelayGuardedBefore;
  limits = Joined(limits, layout.stepOptions);
  if (!older) limits = Joined(limits, layout.relayOptions);
  const std::string binary = older ? binaries.before : ORVESSA_RELAY_BINARY;
  if (layout.gameServers == 0) return StartRelay(binary, limits, layout.serverCpus);

  key_ = std::make_unique<KeyFile>(FreshKey());
  const std::vector<int>& cpus = layout.serverCpus;
  // The master holds the rooms of every game server, each up to the relay's room limit.
  const std::vector<std::string> masterRooms = {"--max-rooms", std::to_string(4000 * layout.gameServers)};
  if (!StartRelay(binary, Joined(Joined({"--role", "master", "--key-file", key_->path()}, limits), masterRooms), cpus)) {
    return false;
  }
  const RelayProcess& master = *relays_.front();
  if (!StartRelay(binary, Joined({"--role", "name", "--master", master.MasterEndpoint()}, {"--quiet"}), cpus)) {
    return false;
  }
  for (int i = 0; i < layout.gameServers; ++i) {
    const std::vector<std::string> role = {"--role", "game", "--master", master.MasterEndpoint(), "--key-file",
                                           key_->path()};
    if (!StartRelay(binary, Joined(role, limits), cpus)) return false;
    const RelayProcess& game = *relays_.back();
    if (!master.WaitForLog("game server " + game.ServerId() + " at " + game.GameEndpoint() + " takes rooms",
                           kStartPatience)) {
      std::fprintf(stderr, "the master did not hear from game server %s: %s\n", game.ServerId().c_str(),
                   master.Log().c_str());
      return false;
    }
  }
  return true;
}

// With echo servers masterPort stays 0, which is how LoadBots tells the two cases apart. The front
// relay is either the master or the whole relay.
BotTarget LoadServers::Target() const {
  BotTarget target;
  target.echoPorts = echoPorts_;
  if (!relays_.empty()) target.masterPort = relays_.front()->MasterPort();
  return target;
}

std::vector<MeasuredProcess> LoadServers::Processes() const {
  std::vector<MeasuredProcess> processes;
  for (size_t i = 0; i < echoes_.size(); ++i) {
    processes.push_back({"echo " + std::to_string(i + 1), echoes_[i]->Pid(), echoPorts_[i]});
  }
  if (relays_.size() == 1) processes.push_back({"relay", relays_[0]->Pid(), relays_[0]->GamePort()});
  if (relays_.size() > 1) {
    // Master and name server get port 0, since they carry no match events; the other ports can be
    // looked up in StepResult::receivedByPort.
    processes.push_back({"master", relays_[0]->Pid(), 0});
    processes.push_back({"name", relays_[1]->Pid(), 0});
    for (size_t i = 2; i < relays_.size(); ++i) {
      // Game servers begin at index 2, so index 2 is "game 1".
      processes.push_back({"game " + std::to_string(i - 1), relays_[i]->Pid(), relays_[i]->GamePort()});
    }
  }
  return processes;
}

// Null for echo servers and for a split relay. The pointer stays owned by relays_.
const RelayProcess* LoadServers::WholeRelay() const { return relays_.size() == 1 ? relays_[0].get() : nullptr; }

std::string LoadServers::RelayLogs() const {
  std::string logs;
  for (const auto& relay : relays_) logs += relay->Log();
  return logs;
}

void LoadServers::Stop() {
  // SIGTERM would let the rooms of bots already gone drain for their time-out.
  for (auto& relay : relays_) relay->Stop(SIGINT);
  for (auto& echo : echoes_) {
    if (echo->Running()) echo->Stop(SIGTERM);
  }
}

// --- Internal modes ---

int RunEchoServer(bool batched) {
  StopOnTerm();
  auto host = orv::transport::EnetHost::Listen("127.0.0.1", 0, 4095, 4096);
  if (!host) return 1;
  if (batched && !orv::relay_server::EnableDatagramBatching(host->get())) return 1;
  // The relay's buffers, so that the baseline overflows no sooner than the relay.
  orv::transport::SetSocketBuffers(host->get(), kRelaySocketBufferBytes);
  std::printf("echo port %u\n", host->Port());
  std::fflush(stdout);
  ENetEvent event;
  while (!g_stop) {
    if (enet_host_service(host->get(), &event, 5) <= 0) continue;
    do {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        if (enet_peer_send(event.peer, 0, event.packet) != 0) enet_packet_destroy(event.packet);
      }
    } while (enet_host_check_events(host->get(), &event) > 0);
    enet_host_flush(host->get());
    orv::relay_server::FlushDatagrams(host->get());
  }
  return 0;
}

// One ENet peer on 127.0.0.3 connected to the game port writes its own datagrams from its
// socket to its slot, as fast as it can: 175 acknowledgements in one, 350 pings in the
// next. It connects again whenever the relay closes it.
int RunCommandFlood(uint16_t gamePort) {
  ENetAddress own{};
  enet_address_set_host(&own, "127.0.0.3");
  ENetHost* host = enet_host_create(&own, 1, 1, 0, 0);
  if (host == nullptr) return 1;
  ENetAddress relay{};
  enet_address_set_host(&relay, "127.0.0.1");
  relay.port = gamePort;
  ENetPeer* peer = enet_host_connect(host, &relay, 1, 0);
  bool connected = false;
  auto datagram = [&](uint8_t command, int count, size_t size) {
    std::vector<uint8_t> bytes;
    const uint16_t header = static_cast<uint16_t>(
        peer->outgoingPeerID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME |
        (peer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT & ENET_PROTOCOL_HEADER_SESSION_MASK));
    bytes = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header), 0, 1};
    for (int i = 0; i < count; ++i) {
      bytes.push_back(command);
      bytes.push_back(0);
      bytes.push_back(static_cast<uint8_t>(i >> 8));
      bytes.push_back(static_cast<uint8_t>(i));
      bytes.insert(bytes.end(), size - 4, 0);
    }
    return bytes;
  };
  std::vector<uint8_t> acknowledgements, pings;
  while (!g_stop) {
    ENetEvent event;
    while (enet_host_service(host, &event, connected ? 0 : 5) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        connected = true;
        acknowledgements = datagram(ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, 175, sizeof(ENetProtocolAcknowledge));
        pings = datagram(static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_PING) |
                             static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE),
                         350, sizeof(ENetProtocolPing));
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        connected = false;
        peer = enet_host_connect(host, &relay, 1, 0);
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
      }
    }
    if (!connected) continue;
    for (int i = 0; i < 20; ++i) {
      const std::vector<uint8_t>& bytes = i % 2 == 0 ? acknowledgements : pings;
      ENetBuffer buffer{const_cast<uint8_t*>(bytes.data()), bytes.size()};
      enet_socket_send(host->socket, &relay, &buffer, 1);
    }
    usleep(1000);
  }
  enet_host_destroy(host);
  return 0;
}

// ENet peers on 127.0.0.3 connect to the master and the game port as fast as the relay
// answers, every slot of the client's host in use, and stay until the relay closes them.
int RunConnectionFlood(uint16_t masterPort, uint16_t gamePort) {
  ENetAddress own{};
  enet_address_set_host(&own, "127.0.0.3");
  ENetHost* host = enet_host_create(&own, ENET_PROTOCOL_MAXIMUM_PEER_ID, 1, 0, 0);
  if (host == nullptr) return 1;
  ENetAddress relay{};
  enet_address_set_host(&relay, "127.0.0.1");
  uint64_t next = 0;
  while (!g_stop) {
    for (int i = 0; i < 50; ++i) {
      relay.port = next++ % 2 == 0 ? masterPort : gamePort;
      if (enet_host_connect(host, &relay, 1, 0) == nullptr) break;
    }
    ENetEvent event;
    while (enet_host_service(host, &event, 1) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  }
  enet_host_destroy(host);
  return 0;
}

// A raw UDP socket on 127.0.0.2 sends garbage, empty datagrams and connects it never
// completes to every port, and ENet peers on 127.0.0.3 flood the master and the game
// server with room creations and send events over the message limit, connecting again
// whenever the relay closes them.
int RunMixedFlood(uint16_t namePort, uint16_t masterPort, uint16_t gamePort) {
  const uint16_t ports[] = {namePort, masterPort, gamePort};
  const int raw = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &self.sin_addr);
  if (raw < 0 || bind(raw, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) return 1;
  ENetAddress own{};
  enet_address_set_host(&own, "127.0.0.3");
  ENetHost* host = enet_host_create(&own, 8, 1, 0, 0);
  if (host == nullptr) return 1;
  host->maximumPacketSize = 64 * 1024;
  std::mt19937 random(11);
  std::vector<uint8_t> junk(1400);
  const std::vector<uint8_t> oversize(8000, 'x');
  uint32_t connectId = 1;
  int room = 0;
  auto sendRaw = [&](uint16_t port, const void* bytes, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(raw, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  auto connectTo = [&](uint16_t port) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    enet_host_connect(host, &address, 1, 0);
  };
  for (int i = 0; i < 2; ++i) connectTo(masterPort), connectTo(gamePort);
  for (int64_t tick = 0; !g_stop; ++tick) {
    for (uint16_t port : ports) {
      for (uint8_t& byte : junk) byte = static_cast<uint8_t>(random());
      sendRaw(port, junk.data(), 1 + random() % junk.size());
      sendRaw(port, junk.data(), 0);
      // A connect as ENet's connecting side writes it, never followed up.
      uint8_t connect[52] = {0x8F, 0xFF, 0x00, 0x01, 0x82, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF};
      const uint32_t fields[] = {1400, 32768, 1, 0, 0, 5000, 2, 2, connectId++, 0};
      for (size_t f = 0; f < 10; ++f) {
        const uint32_t big = htonl(fields[f]);
        std::memcpy(connect + 12 + 4 * f, &big, 4);
      }
      sendRaw(port, connect, sizeof connect);
    }
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) connectTo(event.peer->address.port);
      if (event.type != ENET_EVENT_TYPE_CONNECT) continue;
      Message auth;
      auth.code = op::Authenticate;
      auth.parameters = {{key::ApplicationId, Value::String(orv::wire::relay::kApplicationId)},
                         {key::AppVersion, Value::String("1.0")},
                         {key::Region, Value::String("jp")}};
      orv::transport::SendMessage(event.peer, auth);
    }
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer* peer = &host->peers[i];
      if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
      for (int n = 0; n < 5; ++n) {
        Message create;
        create.code = op::CreateRoom;
        create.parameters = {{key::RoomName, Value::String("Flood" + std::to_string(room++))}};
        orv::transport::SendMessage(peer, create);
      }
      if (tick % 100 == 0) {
        enet_peer_send(peer, 0, enet_packet_create(oversize.data(), oversize.size(), ENET_PACKET_FLAG_RELIABLE));
      }
    }
    enet_host_flush(host);
    usleep(1000);
  }
  enet_host_destroy(host);
  close(raw);
  return 0;
}

int RunHostileClient(FloodKind kind, uint16_t namePort, uint16_t masterPort, uint16_t gamePort) {
  StopOnTerm();
  switch (kind) {
    case FloodKind::Mixed: return RunMixedFlood(namePort, masterPort, gamePort);
    case FloodKind::Commands: return RunCommandFlood(gamePort);
    case FloodKind::Connections: return RunConnectionFlood(masterPort, gamePort);
  }
  return 1;
}

std::unique_ptr<ChildProcess> StartHostileClient(const std::string& self, const RelayProcess& relay, FloodKind kind) {
  auto hostile = std::make_unique<ChildProcess>();
  hostile->Start({self, "--hostile", kFloodKindNames[static_cast<int>(kind)], std::to_string(relay.NamePort()),
                  std::to_string(relay.MasterPort()), std::to_string(relay.GamePort())});
  return hostile;
}
