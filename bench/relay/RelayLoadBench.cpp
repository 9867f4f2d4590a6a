// Load benchmark of orvessa-relay: bots in rooms of two, each sending 60 match events per
// second to its opponent through the relay, at growing room counts. The same bots against
// two echo servers in the same run give the baselines: a bare ENet echo, and an echo that
// moves its datagrams in batches as the relay does. The relay's added latency is its
// latency less the batched echo's. The servers run pinned to core 0, the bots to core 1.
//
// With --before PATH, another build of the relay is measured in the same run, beside this
// one, for before/after figures. With --admission ROOMS, one more step asks this relay for
// ROOMS rooms, created at --ramp rooms a second while the seated ones play, with the
// relay's admission on: it reports the rooms admitted and refused, and the admitted rooms'
// latency and losses against the batched echo carrying as many rooms.
//
// With --flood, this relay alone is measured twice in the same run at each room count
// (default 100): quietly, and while one hostile client floods all three of its ports
// (garbage, empty datagrams and half-open connects from a raw socket; room-creation
// floods and oversize events from ENet peers). Both runs give the relay the same limits.
//
// Usage: relay_load_bench [--rooms 500,800,1000] [--seconds N] [--relay-only] [--before PATH]
//                         [--admission ROOMS] [--ramp ROOMS_PER_SECOND]
//        relay_load_bench --flood [--rooms 100] [--seconds N]
//        relay_load_bench --echo-server [--batched]   (internal: a baseline server)
//        relay_load_bench --hostile NAME MASTER GAME  (internal: the flooding client)
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/Measures.h"
#include "net/transport/ClientConnection.h"
#include "net/transport/EnetHost.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "tools/relay/DatagramBatching.h"

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;
namespace op = orv::relay::op;
namespace key = orv::relay::key;

namespace {

constexpr int kEventsPerSecond = 60;
constexpr int64_t kSendIntervalUs = 1000000 / kEventsPerSecond;
// Bots serve their sockets at this pace, as a game does once a frame but finer: pumping
// without pause would spend the generator's core on near-empty rounds over all its peers.
// Servers of every kind see the same pace, so it cancels out of the added latency.
constexpr int64_t kPumpIntervalUs = 1000;
constexpr size_t kPeersPerHost = 1000;
// The relay's socket buffers, so that every server and the bots overflow alike.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

volatile sig_atomic_t g_stop = 0;

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void PinToCore(pid_t pid, int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  sched_setaffinity(pid, sizeof set, &set);
}

// A child process whose first output line ends with the port it listens on.
struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  uint16_t namePort = 0, masterPort = 0;  // the relay's other ports

  static Server Start(const std::vector<std::string>& args) {
    Server server;
    int fds[2];
    if (pipe(fds) != 0) return server;
    server.pid = fork();
    if (server.pid == 0) {
      PinToCore(0, 0);
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      const size_t at = line.find("game=");
      const size_t echo = line.find("echo port ");
      if (at != std::string::npos) {
        server.port = static_cast<uint16_t>(std::stoi(line.substr(line.find(':', at) + 1)));
        server.namePort = static_cast<uint16_t>(std::stoi(line.substr(line.find(':', line.find("name=")) + 1)));
        server.masterPort = static_cast<uint16_t>(std::stoi(line.substr(line.find(':', line.find("master=")) + 1)));
      } else if (echo != std::string::npos) {
        server.port = static_cast<uint16_t>(std::stoi(line.substr(echo + 10)));
      }
      if (server.port != 0) break;
      line.clear();
    }
    // The rest of its output is not needed; let it drain into nowhere.
    if (fork() == 0) {
      while (read(fds[0], &c, 1) == 1) {
      }
      _exit(0);
    }
    close(fds[0]);
    return server;
  }

  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// UDP datagrams the system dropped for want of receive buffer space, machine-wide.
long long UdpReceiveBufferDrops() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number) {
      if (name == "RcvbufErrors") return std::stoll(number);
    }
  }
  return 0;
}

int RunEchoServer(bool batched) {
  signal(SIGTERM, [](int) { g_stop = 1; });
  auto host = orv::transport::EnetHost::Listen("127.0.0.1", 0, 4095, 4096);
  if (!host) return 1;
  if (batched && !orv::transport::EnableDatagramBatching(host->get())) return 1;
  orv::transport::SetSocketBuffers(host->get(), kSocketBufferBytes);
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
    orv::transport::FlushDatagrams(host->get());
  }
  return 0;
}

// The hostile client of --flood: a raw UDP socket on 127.0.0.2 sending garbage, empty
// datagrams and connects it never completes to every port, and ENet peers on 127.0.0.3
// that flood the master and the game server with room creations and send events over
// the message limit, connecting again whenever the relay closes them. Runs until killed.
int RunHostileClient(uint16_t namePort, uint16_t masterPort, uint16_t gamePort) {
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
      auth.parameters = {{key::ApplicationId, Value::String(orv::relay::kApplicationId)},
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

struct Player {
  ENetPeer* peer = nullptr;
  int partner = -1;  // index of the opponent; -1 against the echo server
  bool creator = false;
  bool authenticated = false;
  bool roomReady = false;  // joiners: the creator is in the room
  bool joinSent = false;
  bool entered = false;
  int64_t nextSendUs = 0;
  int32_t sent = 0;
  int32_t expected = 0;  // next sequence number due from the opponent (or the echo)
  int64_t received = 0;
  int64_t outOfOrder = 0;
};

struct StepResult {
  int64_t sent = 0, received = 0, outOfOrder = 0, disconnects = 0, refusedRooms = 0;
  long long bufferDrops = 0;
  uint32_t p50 = 0, p99 = 0, max = 0;
  double serverCore = 0;  // share of one core the server used while measured
  bool ready = false;
};

// The rooms' names on the game server and their tickets, every other one a creator's: the
// master's answers to a create and a join of each room, asked for on one connection.
struct Reservation {
  std::string room;
  std::string ticket;
};

std::vector<Reservation> ReserveRooms(uint16_t masterPort, int rooms) {
  std::vector<Reservation> reservations;
  // Two rooms on each connection, within the master's limits per connection.
  constexpr int kRoomsPerConnection = 2;
  for (int first = 0; first < rooms; first += kRoomsPerConnection) {
    const int last = std::min(rooms, first + kRoomsPerConnection);
    orv::transport::ClientConnection master(orv::relay::kMaxMessageBytes);
    if (!master.Connect("127.0.0.1:" + std::to_string(masterPort))) return reservations;
    const size_t wanted = static_cast<size_t>(last) * 2;
    const int64_t deadline = NowUs() + 10000000;
    orv::transport::ClientConnection::Event event;
    while (NowUs() < deadline && reservations.size() < wanted) {
      if (!master.Poll(event)) continue;
      if (event.type == orv::transport::ClientConnection::EventType::Closed) return reservations;
      if (event.type == orv::transport::ClientConnection::EventType::Connected) {
        Message auth;
        auth.code = op::Authenticate;
        auth.parameters = {{key::ApplicationId, Value::String(orv::relay::kApplicationId)},
                           {key::AppVersion, Value::String("1.0")},
                           {key::Region, Value::String("jp")}};
        master.Send(auth, true);
        for (int room = first; room < last; ++room) {
          for (uint8_t operation : {op::CreateRoom, op::JoinRoom}) {
            Message request;
            request.code = operation;
            request.parameters = {{key::RoomName, Value::String("Bench" + std::to_string(room))}};
            master.Send(request, true);
          }
        }
        continue;
      }
      const Message& m = event.message;
      if (m.code != op::CreateRoom && m.code != op::JoinRoom) continue;
      if (m.returnCode != 0) return reservations;
      reservations.push_back({m.parameters.at(key::RoomName).Text(), m.parameters.at(key::Ticket).Text()});
    }
    if (reservations.size() < wanted) return reservations;
  }
  return reservations;
}

class Bots {
 public:
  Bots(int rooms, bool relay, uint16_t port, std::vector<Reservation> reservations)
      : relay_(relay), players_(static_cast<size_t>(rooms) * 2), reservations_(std::move(reservations)) {
    const size_t hostsNeeded = (players_.size() + kPeersPerHost - 1) / kPeersPerHost;
    for (size_t i = 0; i < hostsNeeded; ++i) {
      hosts_.push_back(orv::transport::EnetHost::Outgoing(kPeersPerHost, 4096));
      // The generator must outrun the servers it loads, on a core of its own.
      orv::transport::EnableDatagramBatching(hosts_.back()->get());
      orv::transport::SetSocketBuffers(hosts_.back()->get(), kSocketBufferBytes);
    }
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> offset(0, kSendIntervalUs - 1);
    for (size_t i = 0; i < players_.size(); ++i) {
      Player& p = players_[i];
      p.creator = i % 2 == 0;
      if (relay_) p.partner = static_cast<int>(p.creator ? i + 1 : i - 1);
      p.peer = enet_host_connect(hosts_[i / kPeersPerHost]->get(), &address, 1, 0);
      p.peer->data = reinterpret_cast<void*>(i);
      enet_peer_timeout(p.peer, 0, 5000, 10000);
      p.nextSendUs = offset(random);
    }
  }

  // Connects every bot and seats the rooms, their creates paced at roomsPerSecond (0: as
  // soon as each creator is in); seated bots play meanwhile, so that the relay sees the
  // load of the rooms it took before it decides on the next. False after timeoutSec.
  bool Enter(int timeoutSec, double roomsPerSecond) {
    entryStartUs_ = NowUs();
    roomsPerSecond_ = roomsPerSecond;
    Run(timeoutSec * 1000000LL, false, true);
    return settled_ == players_.size();
  }

  // Sends and receives for durationUs (or, when entering, until every bot is seated or
  // refused); counts and latencies only while measuring.
  void Run(int64_t durationUs, bool measuring, bool entering = false) {
    measuring_ = measuring;
    const int64_t start = NowUs();
    for (Player& p : players_) p.nextSendUs += start;
    int64_t now = start;
    int64_t nextPump = start;
    while (now - start < durationUs && !(entering && settled_ == players_.size())) {
      if (entering) ReleaseCreates(now);
      for (size_t i = 0; i < players_.size(); ++i) {
        Player& p = players_[i];
        if (now >= p.nextSendUs) {
          Send(i, now);
          p.nextSendUs += kSendIntervalUs;
        }
      }
      if (now >= nextPump) {
        Pump();
        nextPump = now + kPumpIntervalUs;
      }
      now = NowUs();
    }
    for (Player& p : players_) p.nextSendUs -= now;
  }

  // Lets the last events arrive.
  void Drain(int64_t durationUs) {
    const int64_t end = NowUs() + durationUs;
    while (NowUs() < end) Pump();
  }

  StepResult Result() {
    StepResult r;
    for (const Player& p : players_) {
      r.received += p.received;
      r.outOfOrder += p.outOfOrder;
    }
    r.sent = sentMeasured_;
    r.disconnects = disconnects_;
    r.refusedRooms = refusedRooms_;
    std::sort(latencies_.begin(), latencies_.end());
    if (!latencies_.empty()) {
      r.p50 = latencies_[latencies_.size() / 2];
      r.p99 = latencies_[latencies_.size() * 99 / 100];
      r.max = latencies_.back();
    }
    return r;
  }

 private:
  void Send(size_t index, int64_t now) {
    Player& p = players_[index];
    if (!p.entered) return;
    const Value data = Value::Dictionary({{1, Value::Int32(p.sent)},
                                          {2, Value::Int32(measuring_ ? 1 : 0)},
                                          {3, Value::Int16(-1)},
                                          {4, Value::Int32(static_cast<int32_t>(now & 0x7FFFFFFF))},
                                          {5, Value::Int16(-1)}});
    ++p.sent;
    if (measuring_) ++sentMeasured_;
    Message m;
    m.kind = MessageKind::Request;
    m.code = op::RaiseEvent;
    m.parameters = {{key::EventCode, Value::Byte(2)}, {key::Data, data}};
    orv::transport::SendMessage(p.peer, m);
  }

  void Pump() {
    for (auto& host : hosts_) {
      // Each round of ENet's I/O walks every peer of the host and reads at most 256
      // datagrams; rounds go on while input keeps coming.
      for (int round = 0; round < 16; ++round) {
        ENetEvent event;
        int handled = 0;
        for (int result = enet_host_service(host->get(), &event, 0); result > 0;
             result = enet_host_check_events(host->get(), &event)) {
          Handle(event);
          ++handled;
        }
        if (handled == 0 && !orv::transport::HasBufferedDatagrams(host->get())) break;
      }
      orv::transport::FlushDatagrams(host->get());
    }
  }

  void Handle(const ENetEvent& event) {
    const auto index = reinterpret_cast<size_t>(event.peer->data);
    Player& p = players_[index];
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      if (!relay_) {
        Enter(p);
        return;
      }
      Message auth;
      auth.code = op::Authenticate;
      auth.parameters = {{key::ApplicationId, Value::String(orv::relay::kApplicationId)},
                         {key::AppVersion, Value::String("1.0")},
                         {key::Region, Value::String("jp")}};
      orv::transport::SendMessage(p.peer, auth);
      return;
    }
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      ++disconnects_;
      return;
    }
    if (event.type != ENET_EVENT_TYPE_RECEIVE) return;
    Message m;
    const bool ok = orv::wire::Decode(event.packet->data, event.packet->dataLength, m) == orv::wire::DecodeError::None;
    enet_packet_destroy(event.packet);
    if (!ok) return;
    if (m.kind == MessageKind::Response) {
      OnResponse(index, m);
    } else if (m.code == 2 || (!relay_ && m.code == op::RaiseEvent)) {
      OnMatchEvent(p, m.parameters.at(key::Data));
    }
  }

  void OnResponse(size_t index, const Message& m) {
    Player& p = players_[index];
    if (m.code == op::CreateRoom && m.returnCode == orv::relay::rc::ServerFull) {
      // Refused for load: the pair is settled and stays out of the room.
      ++refusedRooms_;
      settled_ += 2;
      return;
    }
    if (m.returnCode != 0) return;
    if (m.code == op::Authenticate) {
      p.authenticated = true;
    } else if (m.code == op::CreateRoom) {
      Enter(p);
      players_[index + 1].roomReady = true;
    } else if (m.code == op::JoinRoom) {
      Enter(p);
    }
    // The joiner goes in once it is authenticated and its creator is in the room.
    const size_t joiner = p.creator ? index + 1 : index;
    Player& j = players_[joiner];
    if (j.authenticated && j.roomReady && !j.joinSent) {
      j.joinSent = true;
      SendEntry(joiner, op::JoinRoom);
    }
  }

  void SendEntry(size_t index, uint8_t operation) {
    Message m;
    m.code = operation;
    m.parameters = {{key::RoomName, Value::String(reservations_[index].room)},
                    {key::Ticket, Value::String(reservations_[index].ticket)}};
    orv::transport::SendMessage(players_[index].peer, m);
  }

  void Enter(Player& p) {
    if (p.entered) return;
    p.entered = true;
    ++settled_;
  }

  // Sends the creates that are due, in order, each once its creator is authenticated.
  void ReleaseCreates(int64_t now) {
    while (relay_ && nextCreator_ < players_.size()) {
      const double room = static_cast<double>(nextCreator_ / 2);
      if (roomsPerSecond_ > 0 && now < entryStartUs_ + static_cast<int64_t>(room * 1e6 / roomsPerSecond_)) return;
      if (!players_[nextCreator_].authenticated) return;
      SendEntry(nextCreator_, op::CreateRoom);
      nextCreator_ += 2;
    }
  }

  void OnMatchEvent(Player& p, const Value& data) {
    const auto& entries = data.Entries();
    const int32_t sequence = entries.at(1).Number();
    const bool measured = entries.at(2).Number() == 1;
    const auto sentAt = static_cast<uint32_t>(entries.at(4).Number());
    if (sequence != p.expected) ++p.outOfOrder;
    p.expected = sequence + 1;
    if (!measured) return;
    ++p.received;
    const auto now = static_cast<uint32_t>(NowUs() & 0x7FFFFFFF);
    latencies_.push_back((now - sentAt) & 0x7FFFFFFF);
  }

  bool relay_;
  std::vector<std::unique_ptr<orv::transport::EnetHost>> hosts_;
  std::vector<Player> players_;
  size_t settled_ = 0;  // bots seated in their room, or refused one
  size_t nextCreator_ = 0;
  int64_t entryStartUs_ = 0;
  double roomsPerSecond_ = 0;
  std::vector<Reservation> reservations_;  // one per player, for the relay
  bool measuring_ = false;
  int64_t sentMeasured_ = 0;
  int64_t disconnects_ = 0;
  int64_t refusedRooms_ = 0;
  std::vector<uint32_t> latencies_;
};

enum class ServerKind { BareEcho, BatchedEcho, RelayBefore, Relay, RelayAdmitting, RelayGuarded };
constexpr const char* kServerNames[] = {"echo", "echo-b", "before", "relay", "relay", "relay"};

// What the servers are started from: this program, this build's relay, and optionally
// another build's relay to compare with.
struct Binaries {
  std::string self;
  std::string before;
};

// Every room's places are reserved on the master before the bots go in, long enough ahead
// for the slowest paced entry. The rooms themselves are still admitted or refused by the
// game server's load as the creators arrive.
const std::vector<std::string> kTicketsForPacedEntry = {"--reservation-seconds", "3600"};

Server StartServer(const Binaries& binaries, ServerKind kind) {
  const std::vector<std::string> ports = {"--bind", "127.0.0.1", "--name-port", "0", "--master-port", "0",
                                          "--game-port", "0", "--quiet", "--max-peers", "4000", "--max-rooms", "4000"};
  std::vector<std::string> args;
  switch (kind) {
    case ServerKind::BareEcho:
      return Server::Start({binaries.self, "--echo-server"});
    case ServerKind::BatchedEcho:
      return Server::Start({binaries.self, "--echo-server", "--batched"});
    case ServerKind::RelayBefore:
      args = {binaries.before};
      args.insert(args.end(), ports.begin(), ports.end());
      return Server::Start(args);
    case ServerKind::Relay:
      // Every bot comes from one address and all rooms are asked for at once: only the
      // relay's work is measured here, not its admission.
      args = {ORVESSA_RELAY_BINARY};
      args.insert(args.end(), ports.begin(), ports.end());
      args.insert(args.end(), {"--rooms-per-address", "1000000", "--new-rooms-per-second", "1000000", "--max-busy", "100",
                               "--pending-per-address", "4096"});
      args.insert(args.end(), kTicketsForPacedEntry.begin(), kTicketsForPacedEntry.end());
      return Server::Start(args);
    case ServerKind::RelayAdmitting:
      args = {ORVESSA_RELAY_BINARY};
      args.insert(args.end(), ports.begin(), ports.end());
      args.insert(args.end(), {"--rooms-per-address", "1000000", "--pending-per-address", "4096",
                               "--new-rooms-per-second", "1000000"});
      args.insert(args.end(), kTicketsForPacedEntry.begin(), kTicketsForPacedEntry.end());
      return Server::Start(args);
    case ServerKind::RelayGuarded:
      // The default limits, but for the single address every honest bot shares: its
      // rooms, and its connects at once, which a hostile address is still held to.
      args = {ORVESSA_RELAY_BINARY};
      args.insert(args.end(), ports.begin(), ports.end());
      args.insert(args.end(), {"--rooms-per-address", "1000000", "--pending-per-address", "64", "--max-busy", "100"});
      args.insert(args.end(), kTicketsForPacedEntry.begin(), kTicketsForPacedEntry.end());
      return Server::Start(args);
  }
  return {};
}

bool IsRelay(ServerKind kind) { return kind != ServerKind::BareEcho && kind != ServerKind::BatchedEcho; }

// A hostile client flooding the relay's three ports from its own process, until stopped.
Server StartHostileClient(const std::string& self, const Server& relay) {
  Server hostile;
  hostile.pid = fork();
  if (hostile.pid == 0) {
    const std::string ports[] = {std::to_string(relay.namePort), std::to_string(relay.masterPort),
                                 std::to_string(relay.port)};
    execl(self.c_str(), self.c_str(), "--hostile", ports[0].c_str(), ports[1].c_str(), ports[2].c_str(), nullptr);
    _exit(127);
  }
  return hostile;
}

StepResult RunStep(const Binaries& binaries, int rooms, ServerKind kind, int seconds, double roomsPerSecond,
                   bool flood = false) {
  Server server = StartServer(binaries, kind);
  StepResult result;
  if (server.port == 0) {
    server.Stop();
    return result;
  }
  // From before the honest players connect until they are done.
  Server hostile;
  if (flood) hostile = StartHostileClient(binaries.self, server);
  {
    // A relay that checks tickets seats bots only with the master's; one from before
    // tickets takes rooms by any name.
    const bool tickets =
        kind == ServerKind::Relay || kind == ServerKind::RelayAdmitting || kind == ServerKind::RelayGuarded;
    std::vector<Reservation> reservations;
    if (tickets) {
      reservations = ReserveRooms(server.masterPort, rooms);
    } else {
      for (int i = 0; i < rooms * 2; ++i) reservations.push_back({"Bench" + std::to_string(i / 2), ""});
    }
    Bots bots(rooms, IsRelay(kind), server.port, reservations);
    if (reservations.size() == static_cast<size_t>(rooms) * 2 &&
        bots.Enter(roomsPerSecond > 0 ? 60 + static_cast<int>(rooms / roomsPerSecond) : 60, roomsPerSecond)) {
      bots.Run(2000000, false);  // warm-up
      const double cpuBefore = ProcessCpuSeconds(server.pid);
      const long long dropsBefore = UdpReceiveBufferDrops();
      const int64_t start = NowUs();
      bots.Run(seconds * 1000000LL, true);
      const double elapsed = static_cast<double>(NowUs() - start) / 1e6;
      const double cpuAfter = ProcessCpuSeconds(server.pid);
      bots.Drain(1500000);
      result = bots.Result();
      result.bufferDrops = UdpReceiveBufferDrops() - dropsBefore;
      result.serverCore = (cpuAfter - cpuBefore) / elapsed;
      result.ready = true;
    }
  }
  hostile.Stop();
  server.Stop();
  return result;
}

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> values;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) values.push_back(std::stoi(item));
  return values;
}

void PrintRow(int rooms, ServerKind kind, const StepResult& r) {
  const char* name = kServerNames[static_cast<int>(kind)];
  if (!r.ready) {
    std::printf("%-6d %-7s could not seat every bot\n", rooms, name);
    return;
  }
  std::printf("%-6d %-7s %10lld %10lld %6lld %6lld %8.2f %8.2f %8.2f %8.0f%% %10lld\n", rooms, name,
              static_cast<long long>(r.sent), static_cast<long long>(r.received),
              static_cast<long long>(r.sent - r.received), static_cast<long long>(r.outOfOrder), r.p50 / 1000.0,
              r.p99 / 1000.0, r.max / 1000.0, r.serverCore * 100, r.bufferDrops);
  std::fflush(stdout);
}

void PrintAdded(const char* name, const StepResult& relay, const StepResult& echo) {
  if (!relay.ready || !echo.ready) return;
  std::printf("       added by %s over echo-b: p50 %+.2f ms, p99 %+.2f ms\n", name,
              (static_cast<double>(relay.p50) - echo.p50) / 1000.0, (static_cast<double>(relay.p99) - echo.p99) / 1000.0);
}

void PrintCpuPerEvent(const char* name, const StepResult& relay, int seconds) {
  if (!relay.ready || relay.received == 0) return;
  // The relay serves in rounds of at least a millisecond, so its CPU time follows the
  // load and the cost of an event says what a whole core would carry. Rounds grow
  // fuller as the load rises, so the estimate errs low.
  const double cpuPerEventUs = relay.serverCore * seconds * 1e6 / static_cast<double>(relay.received);
  std::printf("       %s CPU per event %.2f us: one core would carry about %.0f rooms\n", name, cpuPerEventUs,
              1e6 / (cpuPerEventUs * 2 * kEventsPerSecond));
}

// Every event of every bot that kept its rate arrived, in order, with nobody thrown out.
bool Sustained(const StepResult& r, int rooms, int seconds) {
  const int64_t nominal = static_cast<int64_t>(rooms) * 2 * kEventsPerSecond * seconds;
  return r.ready && r.sent * 100 >= nominal * 95 && r.sent == r.received && r.outOfOrder == 0 && r.disconnects == 0;
}

// The same honest rooms on the same relay, quiet and flooded, one after the other.
int RunFloodComparison(const Binaries& binaries, std::vector<int> roomCounts, int seconds) {
  std::printf("relay under a hostile flood: rooms of two, %d events/s per player, %d s measured per step\n",
              kEventsPerSecond, seconds);
  std::printf("%-6s %-7s %10s %10s %6s %6s %8s %8s %8s %9s %10s\n", "rooms", "run", "sent", "received", "lost",
              "order", "p50 ms", "p99 ms", "max ms", "core use", "udp drops");
  bool held = true;
  for (int rooms : roomCounts) {
    const StepResult quiet = RunStep(binaries, rooms, ServerKind::RelayGuarded, seconds, 0);
    const StepResult flooded = RunStep(binaries, rooms, ServerKind::RelayGuarded, seconds, 0, true);
    std::printf("quiet:\n");
    PrintRow(rooms, ServerKind::RelayGuarded, quiet);
    std::printf("flooded:\n");
    PrintRow(rooms, ServerKind::RelayGuarded, flooded);
    if (quiet.ready && flooded.ready && quiet.p50 > 0 && quiet.p99 > 0) {
      std::printf("       flooded / quiet: p50 x%.2f, p99 x%.2f\n", static_cast<double>(flooded.p50) / quiet.p50,
                  static_cast<double>(flooded.p99) / quiet.p99);
    }
    held = held && Sustained(flooded, rooms, seconds) && flooded.p99 < 20000;
  }
  std::printf("honest rooms under the flood lost no event and kept p99 under 20 ms: %s\n", held ? "yes" : "no");
  return held ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!orv::transport::EnsureEnetInitialised()) return 1;
  std::vector<int> roomCounts = {500, 800, 1000};
  int seconds = 5;
  bool relayOnly = false;
  int admissionRooms = 0;
  double ramp = 100;
  bool flood = false;
  Binaries binaries;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--echo-server") return RunEchoServer(i + 1 < argc && std::string(argv[i + 1]) == "--batched");
    if (arg == "--rooms" && i + 1 < argc) roomCounts = ParseList(argv[++i]);
    if (arg == "--seconds" && i + 1 < argc) seconds = std::stoi(argv[++i]);
    if (arg == "--relay-only") relayOnly = true;
    if (arg == "--before" && i + 1 < argc) binaries.before = argv[++i];
    if (arg == "--admission" && i + 1 < argc) admissionRooms = std::stoi(argv[++i]);
    if (arg == "--ramp" && i + 1 < argc) ramp = std::stod(argv[++i]);
    if (arg == "--flood") flood = true;
    if (arg == "--hostile" && i + 3 < argc) {
      signal(SIGTERM, [](int) { g_stop = 1; });
      return RunHostileClient(static_cast<uint16_t>(std::stoi(argv[i + 1])),
                              static_cast<uint16_t>(std::stoi(argv[i + 2])),
                              static_cast<uint16_t>(std::stoi(argv[i + 3])));
    }
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  binaries.self = self;
  PinToCore(0, 1);
  if (flood) {
    if (roomCounts == std::vector<int>{500, 800, 1000}) roomCounts = {100};
    return RunFloodComparison(binaries, roomCounts, seconds);
  }

  std::printf("relay load: rooms of two, %d events/s per player, %d s measured per step\n", kEventsPerSecond, seconds);
  std::printf("echo: bare ENet echo; echo-b: the same echo with batched datagrams, as the relay's\n");
  if (!binaries.before.empty()) std::printf("before: the relay built from %s\n", binaries.before.c_str());
  std::printf("%-6s %-7s %10s %10s %6s %6s %8s %8s %8s %9s %10s\n", "rooms", "server", "sent", "received", "lost",
              "order", "p50 ms", "p99 ms", "max ms", "core use", "udp drops");
  std::vector<ServerKind> kinds;
  if (!relayOnly) kinds = {ServerKind::BareEcho, ServerKind::BatchedEcho};
  if (!binaries.before.empty()) kinds.push_back(ServerKind::RelayBefore);
  kinds.push_back(ServerKind::Relay);
  int sustained = 0, sustainedBefore = 0;
  for (int rooms : roomCounts) {
    StepResult results[5];
    for (ServerKind kind : kinds) {
      results[static_cast<int>(kind)] = RunStep(binaries, rooms, kind, seconds, 0);
      PrintRow(rooms, kind, results[static_cast<int>(kind)]);
    }
    const StepResult& echo = results[static_cast<int>(ServerKind::BatchedEcho)];
    const StepResult& relay = results[static_cast<int>(ServerKind::Relay)];
    const StepResult& before = results[static_cast<int>(ServerKind::RelayBefore)];
    PrintAdded("the relay", relay, echo);
    PrintAdded("the relay before", before, echo);
    PrintCpuPerEvent("relay", relay, seconds);
    PrintCpuPerEvent("before", before, seconds);
    if (relay.ready && before.ready && before.serverCore > 0 && relay.received > 0 && before.received > 0) {
      const double now = relay.serverCore / static_cast<double>(relay.received);
      const double then = before.serverCore / static_cast<double>(before.received);
      std::printf("       CPU per event, this relay / before: %.2f\n", now / then);
    }
    // Only a step whose bots kept their rate counts: a starved generator proves nothing.
    const int64_t nominal = static_cast<int64_t>(rooms) * 2 * kEventsPerSecond * seconds;
    if (relay.ready && relay.sent * 100 < nominal * 95) {
      std::printf("       the bots sent %.0f%% of the nominal rate: the load generator, not the relay, was the limit\n",
                  100.0 * static_cast<double>(relay.sent) / static_cast<double>(nominal));
    }
    if (Sustained(relay, rooms, seconds)) sustained = rooms;
    if (Sustained(before, rooms, seconds)) sustainedBefore = rooms;
    std::fflush(stdout);
  }
  std::printf("most rooms sustained with no event lost: %d (%d players)\n", sustained, sustained * 2);
  if (!binaries.before.empty()) std::printf("the relay before, the same: %d\n", sustainedBefore);

  if (admissionRooms > 0) {
    std::printf("\nadmission: %d rooms asked for, created at %.0f a second while the seated ones play\n",
                admissionRooms, ramp);
    const StepResult admitted = RunStep(binaries, admissionRooms, ServerKind::RelayAdmitting, seconds, ramp);
    const int carried = admissionRooms - static_cast<int>(admitted.refusedRooms);
    PrintRow(carried, ServerKind::RelayAdmitting, admitted);
    const StepResult echo = RunStep(binaries, carried, ServerKind::BatchedEcho, seconds, 0);
    PrintRow(carried, ServerKind::BatchedEcho, echo);
    PrintAdded("the admitting relay", admitted, echo);
    std::printf("       rooms admitted %d, refused as server full %lld; events lost by admitted rooms %lld\n",
                carried, static_cast<long long>(admitted.refusedRooms),
                static_cast<long long>(admitted.sent - admitted.received));
  }
  return 0;
}
