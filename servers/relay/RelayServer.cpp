#include "servers/relay/RelayServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/DatagramBatching.h"
#include "servers/relay/EventAdmission.h"
#include "servers/relay/EventForwarding.h"
#include "servers/relay/HostRound.h"
#include "servers/relay/OutgoingQueue.h"
#include "servers/relay/ReceiveBuffer.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/RelaySecret.h"

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
using orv::wire::Value;
using orv::wire::ValueType;
namespace op = orv::relay::op;
namespace key = orv::relay::key;
namespace rc = orv::relay::rc;
namespace reason = orv::relay::reason;
namespace server = orv::relay::server;

namespace {

constexpr size_t kMaxRoomNameBytes = 64;
constexpr int kSelectWaitMs = 5;
constexpr auto kShortestRound = std::chrono::microseconds(1000);
// A round that finds a burst waiting reads up to this many of ENet's passes of 256
// datagrams: a full socket buffer empties over a few rounds, while the other ports and the
// timers still come round within a few milliseconds.
constexpr int kMostPassesPerRound = 8;
constexpr int kFloodFactor = 10;
constexpr const char* kRoleNames[] = {"name", "master", "game"};
constexpr size_t kServerIdBytes = 8;
constexpr size_t kPlayerIdBytes = 8;

const std::string* StringParam(const Table& params, uint8_t k) {
  const auto it = params.find(k);
  if (it == params.end() || it->second.Type() != ValueType::String) return nullptr;
  return &it->second.Text();
}

// Room names go into the log, so control characters (a forged log line) are refused.
bool IsValidRoomName(const std::string* name) {
  if (name == nullptr || name->empty() || name->size() > kMaxRoomNameBytes) return false;
  return std::none_of(name->begin(), name->end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Maximum players from the room properties: at most two, the default when absent.
int MaxPlayersParam(const Table& params) {
  const auto it = params.find(key::RoomProperties);
  if (it == params.end() || !it->second.IsTable()) return 2;
  const auto max = it->second.Entries().find(key::MaxPlayers);
  if (max == it->second.Entries().end() || max->second.Type() != ValueType::Byte) return 2;
  const int value = max->second.Number();
  return value >= 1 && value <= 2 ? value : 2;
}

// Under a CPU limit, the busy share may be the share of that limit the group used.
const char* RoomLimitText(RoomLimit limit, bool busyFromAllotment) {
  switch (limit) {
    case RoomLimit::Busy:
      return busyFromAllotment ? "near capacity: the projected share of the CPU limit used reached --max-busy"
                               : "near capacity: the projected busy share reached --max-busy";
    case RoomLimit::Wait: return "near capacity: datagrams waited --max-wait-ms or longer before a round read them";
    case RoomLimit::None: break;
  }
  return "";
}

const char* ReturnCodeText(int16_t code) {
  switch (code) {
    case rc::NotAllowedHere: return "operation not allowed here";
    case rc::InvalidParameters: return "missing or invalid parameters";
    case rc::NoSuchRoom: return "no such room";
    case rc::TicketRefused: return "reservation ticket refused";
    case rc::RateLimited: return "too many requests per second";
    case rc::ServerFull: return "the server holds as many rooms as it may";
    case rc::WrongRegion: return "region not served";
    case rc::WrongVersion: return "application version not accepted";
    case rc::RoomFull: return "room full";
    case rc::RoomExists: return "a room of that name already exists";
    case rc::WrongApplicationId: return "application id not accepted";
    default: return "";
  }
}

}  // namespace

RelayServer::RelayServer(const RelayConfig& config)
    : config_(config),
      rooms_(config.maxRooms, config.reservationSeconds * 1000LL),
      load_(kLoadWindowUs, [this] { return servingThreadTime_.Read(); }, &datagramWaits_,
            [this] { return groupCpu_.Read(); }),
      newRooms_(config.newRoomsPerSecond, Now()),
      placement_(config.maxRooms, config.admission, kQuietServerMs, config.reservationSeconds * 1000LL) {}

RelayServer::~RelayServer() = default;

int64_t RelayServer::Now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t RelayServer::NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool RelayServer::Serves(Role role) const {
  switch (config_.role) {
    case RelayRole::All: return true;
    case RelayRole::Name: return role == Role::Name;
    case RelayRole::Master: return role == Role::Master;
    case RelayRole::Game: return role == Role::Game;
  }
  return false;
}

bool RelayServer::LoadKey() {
  if (config_.role == RelayRole::Name) return true;
  if (config_.role == RelayRole::All && config_.keyFile.empty() && std::getenv(kRelayKeyVariable) == nullptr) {
    // Nobody outside this process needs the key: a fresh one serves.
    key_ = GenerateRelayKey();
    if (key_.empty()) RelayLog(LogKind::Error, "cannot draw a random key");
    return !key_.empty();
  }
  std::string why;
  if (!LoadRelayKey(config_.keyFile, key_, why)) {
    RelayLog(LogKind::Error, "%s", why.c_str());
    return false;
  }
  return true;
}

bool RelayServer::Open() {
  const bool needsMaster = config_.role == RelayRole::Name || config_.role == RelayRole::Game;
  if (needsMaster && config_.masterAddress.empty()) {
    RelayLog(LogKind::Error, "--role %s needs --master HOST:PORT", config_.role == RelayRole::Name ? "name" : "game");
    return false;
  }
  if (!LoadKey()) return false;
  if (Serves(Role::Game)) {
    serverId_ = RandomHex(kServerIdBytes);
    if (serverId_.empty()) {
      RelayLog(LogKind::Error, "cannot draw a random server id");
      return false;
    }
    gate_ = std::make_unique<TicketGate>(key_, serverId_);
  }
  const uint16_t ports[kRoles] = {config_.namePort, config_.masterPort, config_.gamePort};
  const size_t slots = RelaySlotsPerRole(config_);
  for (int role = 0; role < kRoles; ++role) {
    if (!Serves(static_cast<Role>(role))) continue;
    hosts_[role] = orv::transport::EnetHost::Listen(config_.bindHost, ports[role], slots, config_.maxMessageBytes);
    if (!hosts_[role]) {
      RelayLog(LogKind::Error, "cannot open the %s port %s:%u (address unknown or port in use)", kRoleNames[role],
               config_.bindHost.empty() ? "*" : config_.bindHost.c_str(), ports[role]);
      return false;
    }
  }
  bool waitsMeasured = true;
  for (const auto& host : hosts_) {
    if (!host) continue;
    // The checks of incoming datagrams live in the batched receive path.
    if (!orv::transport::EnableDatagramBatching(host->get()) ||
        !orv::transport::GuardDatagrams(host->get(), config_.pendingConnects, config_.peerCommands)) {
      RelayLog(LogKind::Error, "cannot check incoming datagrams: ENet's socket functions are not this program's");
      return false;
    }
    waitsMeasured = orv::transport::MeasureDatagramWaits(host->get(), datagramWaits_) && waitsMeasured;
  }
  // Only the game port carries events both ways; the others answer requests at once.
  if (hosts_[static_cast<int>(Role::Game)] && config_.acknowledgementHoldMs > 0) {
    orv::transport::HoldAcknowledgements(hosts_[static_cast<int>(Role::Game)]->get(), config_.acknowledgementHoldMs);
  }
  if (!waitsMeasured && config_.admission.maxWaitUs > 0) {
    RelayLog(LogKind::Error, "this system does not stamp arriving datagrams: --max-wait-ms cannot be applied");
  }
  for (int role = 0; role < kRoles; ++role) {
    if (hosts_[role]) SizeBuffers(static_cast<Role>(role));
  }
  for (int role = 0; role < kRoles; ++role) {
    if (hosts_[role]) peerWindows_[role] = std::make_unique<PeerWindow>(hosts_[role]->get());
  }
  if (hosts_[1]) config_.masterPort = hosts_[1]->Port();
  if (hosts_[2]) config_.gamePort = hosts_[2]->Port();
  if (config_.role == RelayRole::All) {
    placement_.Report(OwnReport(), Now());
  } else if (config_.role == RelayRole::Game) {
    masterLink_ = std::make_unique<MasterLink>(config_.masterAddress, key_, serverId_);
  }
  LogListening();
  return true;
}

void RelayServer::SizeBuffers(Role role) {
  const int asked = config_.socketBufferKiB * 1024;
  const ENetSocket socket = hosts_[static_cast<int>(role)]->get()->socket;
  const orv::relay::GrantedBuffers granted = orv::relay::SizeSocketBuffers(socket, asked);
  const char* name = kRoleNames[static_cast<int>(role)];
  if (granted.receiveBytes < asked) {
    RelayLog(LogKind::Error,
             "%s port: receive buffer of %d KiB, not the %d KiB asked: a burst past it is dropped; raise "
             "net.core.rmem_max (and wmem_max) to %d, or give the relay CAP_NET_ADMIN",
             name, granted.receiveBytes / 1024, config_.socketBufferKiB, asked);
  } else {
    RelayLog(LogKind::Info, "%s port: receive buffer of %d KiB, send buffer of %d KiB%s", name,
             granted.receiveBytes / 1024, granted.sendBytes / 1024, granted.forced ? " (past net.core.rmem_max)" : "");
  }
  bufferDropsSeen_[static_cast<int>(role)] = orv::relay::ReceiveBufferDrops(socket).value_or(0);
}

void RelayServer::LogBufferDrops() {
  for (int role = 0; role < kRoles; ++role) {
    if (!hosts_[role]) continue;
    const std::optional<uint64_t> drops = orv::relay::ReceiveBufferDrops(hosts_[role]->get()->socket);
    if (!drops || *drops <= bufferDropsSeen_[role]) continue;
    RelayLog(LogKind::Error,
             "%s port: the system dropped %llu datagram(s) arriving faster than the relay read them, with its "
             "receive buffer full (--socket-buffer-kib %d)",
             kRoleNames[role], static_cast<unsigned long long>(*drops - bufferDropsSeen_[role]),
             config_.socketBufferKiB);
    bufferDropsSeen_[role] = *drops;
  }
}

void RelayServer::LogListening() const {
  const std::string bind = config_.bindHost.empty() ? "*" : config_.bindHost;
  std::string ports;
  for (int role = 0; role < kRoles; ++role) {
    if (hosts_[role]) ports += std::string(kRoleNames[role]) + "=" + bind + ":" + std::to_string(hosts_[role]->Port()) + " ";
  }
  std::string master;
  if (config_.role == RelayRole::Name) master = ", master at " + config_.masterAddress;
  if (config_.role == RelayRole::Game) master = ", game server " + serverId_ + " reporting to " + config_.masterAddress;
  RelayLog(LogKind::Notice, "listening %sclients sent to %s%s; app version %s, %zu region(s)", ports.c_str(),
           config_.publicHost.c_str(), master.c_str(), config_.applicationVersion.c_str(), config_.regions.size());
}

LoadReport RelayServer::Load() const {
  return {.busyFraction = load_.BusyFraction(),
          .rooms = rooms_.RoomCount(),
          .unseenRooms = rooms_.RoomCount() - rooms_.FullRooms() + projection_.RecentlyStarted(),
          .roomCost = projection_.RoomCost(),
          .waitUs = load_.WaitUs()};
}

server::ServerReport RelayServer::OwnReport() const {
  const LoadReport load = Load();
  return {.serverId = serverId_,
          .address = config_.publicHost + ":" +
                     std::to_string(config_.publicGamePort != 0 ? config_.publicGamePort : config_.gamePort),
          .busyPermille = static_cast<int>(load.busyFraction * 1000),
          .rooms = static_cast<int>(load.rooms),
          .players = peersPerRole_[static_cast<int>(Role::Game)],
          .unseenRooms = static_cast<int>(load.unseenRooms),
          .roomCostPpm = static_cast<int>(load.roomCost * 1e6),
          .waitUs = static_cast<int>(std::min<int64_t>(load.waitUs, server::kMaxReportedWaitUs))};
}

void RelayServer::Run(const volatile std::sig_atomic_t& stop) {
  int64_t nextSweep = Now() + 1000;
  int64_t nextTimers[kRoles] = {0, 0, 0};
  auto roundStart = std::chrono::steady_clock::now();
  while (!stop) {
    // A busy relay gathers input for at least a millisecond per round: every round costs
    // ENet walks over all peers and a few system calls, whatever it carries. An idle
    // relay still answers at once, since the wait below ends when input arrives.
    std::this_thread::sleep_until(roundStart + kShortestRound);
    roundStart = std::chrono::steady_clock::now();
    ENetSocketSet readable;
    WaitForInput(readable, kSelectWaitMs);
    const auto workStart = std::chrono::steady_clock::now();
    const int64_t now = Now();
    if (masterLink_) masterLink_->Service(now, NowSeconds(), [this] { return OwnReport(); });
    const bool sweep = now >= nextSweep;
    bool serviced[kRoles] = {false, false, false};
    // Every ENet call walks all of a host's peer slots, so a host is only served when it
    // has input or its resends, pings and time-outs are due.
    for (int role = 0; role < kRoles; ++role) {
      if (!hosts_[role]) continue;
      ENetHost* host = hosts_[role]->get();
      if (!ENET_SOCKETSET_CHECK(readable, host->socket) && !orv::transport::HasBufferedDatagrams(host) &&
          now < nextTimers[role]) {
        continue;
      }
      ServiceHost(static_cast<Role>(role));
      nextTimers[role] = now + kSelectWaitMs;
      serviced[role] = true;
    }
    if (sweep) {
      Sweep(now);
      LogDatagramRefusals();
      LogBufferDrops();
      nextSweep = now + 1000;
    }
    for (int role = 0; role < kRoles; ++role) {
      if (!hosts_[role] || !(serviced[role] || sweep)) continue;
      Flush(hosts_[role]->get());
      peerWindows_[role]->Fit();
    }
    const auto workEnd = std::chrono::steady_clock::now();
    using std::chrono::microseconds, std::chrono::duration_cast;
    if (load_.AddRound(duration_cast<microseconds>(workEnd.time_since_epoch()).count(),
                       duration_cast<microseconds>(workEnd - workStart).count())) {
      LogLoadWindow();
      if (projection_.WindowClosed(load_.BusyFraction(), rooms_.FullRooms())) {
        RelayLog(LogKind::Info, "a playing room costs about %.3f%% of the time (busy %.0f%%, %zu rooms full)",
                 projection_.RoomCost() * 100, load_.BusyFraction() * 100, rooms_.FullRooms());
      }
    }
  }
  Shutdown();
}

void RelayServer::LogLoadWindow() {
  if (groupCpu_.Description() != groupCpuLogged_) {
    groupCpuLogged_ = groupCpu_.Description();
    RelayLog(LogKind::Notice, "CPU limit: %s", groupCpuLogged_.c_str());
  }
  if (!config_.logLoad) return;
  const std::optional<GroupCpu>& group = load_.LastGroupCpu();
  // Asked for, so written even with --quiet.
  RelayLog(LogKind::Notice,
           "load window: busy %.1f%% (running %.1f%%, waiting for a core %.1f%%; of the CPU limit %.1f%%, "
           "throttled %.1f%% of the time), datagrams waited %.1f ms at the 99th percentile over %llu; %zu rooms "
           "playing; group counters: used %lld us, throttled %lld us in %lld of %lld periods",
           load_.BusyFraction() * 100, load_.RunningFraction() * 100, load_.WaitingFraction() * 100,
           load_.AllotmentFraction() * 100, load_.ThrottledFraction() * 100,
           static_cast<double>(load_.WaitUs()) / 1000, static_cast<unsigned long long>(load_.WaitedDatagrams()),
           rooms_.FullRooms(), static_cast<long long>(group ? group->usedUs : 0),
           static_cast<long long>(group ? group->throttledUs : 0),
           static_cast<long long>(group ? group->throttledPeriods : 0),
           static_cast<long long>(group ? group->periods : 0));
}

void RelayServer::WaitForInput(ENetSocketSet& readable, int timeoutMs) {
  ENET_SOCKETSET_EMPTY(readable);
  ENetSocket highest = 0;
  bool buffered = false;
  for (const auto& host : hosts_) {
    if (!host) continue;
    ENET_SOCKETSET_ADD(readable, host->get()->socket);
    highest = std::max(highest, host->get()->socket);
    buffered = buffered || orv::transport::HasBufferedDatagrams(host->get());
  }
  enet_socketset_select(highest, &readable, nullptr, buffered ? 0 : timeoutMs);
}

void RelayServer::Flush(ENetHost* host) {
  enet_host_flush(host);
  orv::transport::FlushDatagrams(host);
}

void RelayServer::ServiceHost(Role role) {
  ENetHost* host = hosts_[static_cast<int>(role)]->get();
  auto onEvent = [&](const ENetEvent& event) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        OnConnect(role, event.peer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        OnDisconnect(event.peer, event.data);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (event.peer->data != nullptr) OnReceive(*static_cast<Peer*>(event.peer->data), *event.packet);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  };
  // Offenders are only valid until the next service call, and the next pass may bring a
  // full pass of connects.
  auto afterPass = [&] {
    CloseDatagramOffenders(host);
    DropNotReading();
    peerWindows_[static_cast<int>(role)]->Fit();
  };
  orv::relay::ServeRound(host, kMostPassesPerRound, onEvent, afterPass);
}

void RelayServer::CloseDatagramOffenders(ENetHost* host) {
  for (const orv::transport::DatagramOffender& offender : orv::transport::TakeDatagramOffenders(host)) {
    Peer* peer = static_cast<Peer*>(offender.peer->data);
    if (peer == nullptr || peer->closing) continue;
    std::string why = std::string("malformed datagram (") + orv::transport::DatagramFaultText(offender.fault);
    if (offender.fault == orv::transport::DatagramFault::Oversize) {
      why += ", " + std::to_string(offender.oversizeBytes) + " bytes";
    }
    Close(*peer, reason::ProtocolError, why + ")");
  }
}

void RelayServer::OnConnect(Role role, ENetPeer* enet) {
  const int64_t now = Now();
  auto peer = std::unique_ptr<Peer>(new Peer{.id = nextId_++,
                                             .role = role,
                                             .enet = enet,
                                             .address = orv::transport::PeerAddressText(enet),
                                             .host = orv::transport::PeerHostText(enet),
                                             .connectedAt = now,
                                             .events = RequestThrottle(config_.eventsPerSecond, config_.eventBurst,
                                                                       kFloodFactor, now),
                                             .requests = RequestThrottle(config_.requestsPerSecond,
                                                                         2 * config_.requestsPerSecond, kFloodFactor, now),
                                             .lastHeardAt = now,
                                             .lastRefusalLogged = now - 1000});
  // A silent client is noticed within ten seconds.
  enet_peer_timeout(enet, 0, 5000, 10000);
  enet->data = peer.get();
  Peer& p = *peer;
  peers_.emplace(p.id, std::move(peer));
  const int count = ++peersPerRole_[static_cast<int>(role)];
  RelayLog(LogKind::Info, "%s connected from %s", Tag(p).c_str(), p.address.c_str());
  if (count > config_.maxPeersPerRole) Close(p, reason::ServerFull, "connection limit reached");
}

void RelayServer::OnDisconnect(ENetPeer* enet, uint32_t data) {
  Peer* peer = static_cast<Peer*>(enet->data);
  enet->data = nullptr;
  if (peer == nullptr) return;
  if (!peer->closing) {
    RelayLog(LogKind::Info, "%s %s", Tag(*peer).c_str(), data == reason::ClientLeaving ? "disconnected" : "timed out");
  }
  Forget(*peer);
}

void RelayServer::Forget(Peer& peer) {
  if (peer.role == Role::Game) Vacate(peer);
  if (peer.gameServer) {
    RelayLog(LogKind::Error, "game server %s disconnected: no new rooms go there", peer.serverId.c_str());
    placement_.Forget(peer.serverId);
  }
  --peersPerRole_[static_cast<int>(peer.role)];
  peers_.erase(peer.id);
}

bool RelayServer::Reading(Peer& receiver) {
  if (receiver.dropping) return false;
  if (!OutgoingQueueOver(receiver.enet, config_.maxQueuedKiB * 1024)) return true;
  receiver.dropping = receiver.closing = true;
  notReading_.push_back(receiver.id);
  return false;
}

void RelayServer::DropNotReading() {
  for (const ConnectionId id : std::exchange(notReading_, {})) {
    Peer* peer = Find(id);
    if (peer == nullptr) continue;
    RelayLog(LogKind::Error, "%s closed: not reading, over %zu KiB waiting to be sent to it", Tag(*peer).c_str(),
             config_.maxQueuedKiB);
    // A graceful disconnect would wait behind everything queued; this one frees it now,
    // and ENet reports no disconnect event for it.
    peer->enet->data = nullptr;
    enet_peer_disconnect_now(peer->enet, reason::NotReading);
    Forget(*peer);
  }
}

void RelayServer::OnReceive(Peer& peer, const ENetPacket& packet) {
  if (peer.closing) return;
  const orv::wire::DecodeLimits limits{config_.maxMessageBytes, 8};
  const orv::wire::DecodeError error = orv::wire::Scan(packet.data, packet.dataLength, view_, limits);
  if (error != orv::wire::DecodeError::None) {
    Close(peer, reason::ProtocolError,
          std::string("malformed message (") + orv::wire::DecodeErrorText(error) + ", " +
              std::to_string(packet.dataLength) + " bytes)");
    return;
  }
  if (view_.kind != MessageKind::Request) {
    Close(peer, reason::ProtocolError, "sent a message that is not a request");
    return;
  }
  // Events are nearly all the traffic: they are forwarded from their bytes, never decoded.
  if (view_.code == op::RaiseEvent && peer.role == Role::Game && peer.authenticated) {
    RaiseEvent(peer, packet.data);
    return;
  }
  if (!AdmitRequest(peer, view_.code, Now())) return;
  Message message;
  orv::wire::Decode(packet.data, packet.dataLength, message, limits);
  const uint8_t code = message.code;
  if (peer.role == Role::Master && (code == server::ReportOperation || code == server::RoomNoticeOperation)) {
    ServerMessage(peer, message);
    return;
  }
  if (peer.gameServer) {
    Close(peer, reason::ProtocolError, "a game server sent a player's request");
    return;
  }
  if (code == op::Authenticate) {
    Authenticate(peer, message.parameters);
    return;
  }
  if (!peer.authenticated) {
    Answer(peer, code, rc::NotAllowedHere, "authenticate first");
    return;
  }
  switch (peer.role) {
    case Role::Name:
      Answer(peer, code, rc::NotAllowedHere, "the name server only authenticates");
      return;
    case Role::Master:
      if (code == op::JoinLobby) {
        Answer(peer, code, rc::Ok, "");
      } else if (code == op::JoinRoom || code == op::CreateRoom) {
        MasterJoinOrCreate(peer, code, message.parameters);
      } else {
        Answer(peer, code, rc::NotAllowedHere, "operation not offered by the master");
      }
      return;
    case Role::Game:
      if (code == op::JoinRoom || code == op::CreateRoom) {
        GameJoinOrCreate(peer, code, message.parameters);
      } else if (code == op::Leave) {
        LeaveRoom(peer);
      } else {
        Answer(peer, code, rc::NotAllowedHere, "operation not offered by the game server");
      }
      return;
  }
}

bool RelayServer::AdmitRequest(Peer& peer, uint8_t operation, int64_t now) {
  peer.lastHeardAt = now;
  switch (peer.requests.Take(now)) {
    case RequestThrottle::Verdict::Pass:
      return true;
    case RequestThrottle::Verdict::RefuseAndTell:
      RelayLog(LogKind::Error, "%s over the request limit: requests refused", Tag(peer).c_str());
      Answer(peer, operation, rc::RateLimited, ReturnCodeText(rc::RateLimited));
      return false;
    case RequestThrottle::Verdict::Refuse:
      return false;
    case RequestThrottle::Verdict::Flood:
      Close(peer, reason::Flooding, "flooding with requests");
      return false;
  }
  return false;
}

LoadReport RelayServer::AdmissionLoad(int64_t now) {
  if (config_.role != RelayRole::All) return Load();
  placement_.Report(OwnReport(), now);
  return placement_.LoadOf(serverId_);
}

const char* RelayServer::NewRoomRefusal(Peer& peer, const std::string& room, int64_t now) {
  const LoadReport load = AdmissionLoad(now);
  const char* why = nullptr;
  if (peer.roomsOpened >= config_.roomsPerConnection) {
    why = "this connection opened as many rooms as it may";
  } else if (placement_.RoomsOwnedBy(peer.host) >= static_cast<size_t>(config_.roomsPerAddress)) {
    why = "this address holds as many rooms as it may";
  } else if (const RoomLimit limit = RoomLimitReached(load, config_.admission); limit != RoomLimit::None) {
    why = RoomLimitText(limit, load_.BusyFromAllotment());
  } else if (!newRooms_.Allow(peer.host, now)) {
    why = "new rooms arriving faster than the server opens them";
  }
  if (why != nullptr) LogRoomRefusal(peer, room, why, now, load);
  return why;
}

void RelayServer::LogRoomRefusal(const Peer& peer, const std::string& room, const char* why, int64_t now,
                                 const LoadReport& load) {
  if (now - lastRoomRefusalLogged_ >= 1000) {
    RelayLog(LogKind::Error,
             "%s refused room %s: %s (busy %.0f%%, of which waiting for a core %.0f%%, of the CPU limit %.0f%%; "
             "projected %.1f%% with %zu rooms not yet playing at %.3f%% each, limit %d%%; datagrams waited %.1f ms "
             "at the 99th percentile, limit %.1f ms; %zu rooms; %d more refused since the last line)",
             Tag(peer).c_str(), room.c_str(), why, load_.BusyFraction() * 100, load_.WaitingFraction() * 100,
             load_.AllotmentFraction() * 100, load.Projected() * 100, load.unseenRooms, load.roomCost * 100,
             config_.admission.maxBusyPercent,
             static_cast<double>(load.waitUs) / 1000, static_cast<double>(config_.admission.maxWaitUs) / 1000,
             rooms_.RoomCount(), roomRefusalsUnlogged_);
    lastRoomRefusalLogged_ = now;
    roomRefusalsUnlogged_ = 0;
  } else {
    ++roomRefusalsUnlogged_;
  }
}

void RelayServer::Authenticate(Peer& peer, const Table& params) {
  const std::string* appId = StringParam(params, key::ApplicationId);
  const std::string* version = StringParam(params, key::AppVersion);
  const std::string* region = StringParam(params, key::Region);
  int16_t code = rc::Ok;
  if (appId == nullptr || version == nullptr || region == nullptr) {
    code = rc::InvalidParameters;
  } else if (*appId != config_.applicationId) {
    code = rc::WrongApplicationId;
  } else if (*version != config_.applicationVersion) {
    code = rc::WrongVersion;
  } else if (std::find(config_.regions.begin(), config_.regions.end(), *region) == config_.regions.end()) {
    code = rc::WrongRegion;
  }
  if (code != rc::Ok) {
    RelayLog(LogKind::Error, "%s authentication refused: %s", Tag(peer).c_str(), ReturnCodeText(code));
    Answer(peer, op::Authenticate, code, ReturnCodeText(code));
    return;
  }
  peer.authenticated = true;
  Table answer;
  if (peer.role == Role::Name) {
    answer[key::Address] = Value::String(config_.role == RelayRole::Name
                                             ? config_.masterAddress
                                             : config_.publicHost + ":" + std::to_string(config_.masterPort));
  }
  Answer(peer, op::Authenticate, rc::Ok, "", std::move(answer));
}

void RelayServer::MasterJoinOrCreate(Peer& peer, uint8_t operation, const Table& params) {
  const std::string* room = StringParam(params, key::RoomName);
  if (!IsValidRoomName(room)) {
    Answer(peer, operation, rc::InvalidParameters, "room name missing, over 64 bytes or with control characters");
    return;
  }
  const int64_t now = Now();
  if (operation == op::CreateRoom && !placement_.Exists(*room)) {
    if (const char* why = NewRoomRefusal(peer, *room, now)) {
      Answer(peer, operation, rc::ServerFull, why);
      return;
    }
    ++peer.roomsOpened;
  }
  // The master's own game server is judged by its load of this moment.
  const LoadReport load = AdmissionLoad(now);
  const std::string player = RandomHex(kPlayerIdBytes);
  PlacedRoom placed;
  if (player.empty()) {
    placed.returnCode = rc::ServerFull;
  } else if (operation == op::JoinRoom) {
    placed = placement_.Join(*room, player, now);
  } else {
    placed = placement_.Create(*room, MaxPlayersParam(params), player, now, peer.host);
  }
  if (placed.returnCode != rc::Ok) {
    if (placed.returnCode == rc::ServerFull) {
      LogRoomRefusal(peer, *room, "near capacity: no game server takes new rooms, or the room limit is reached", now,
                     load);
    }
    Answer(peer, operation, placed.returnCode, ReturnCodeText(placed.returnCode));
    return;
  }
  if (operation == op::CreateRoom) {
    RelayLog(LogKind::Info, "room %s created by %s on game server %s as %s", room->c_str(), Tag(peer).c_str(),
             placed.serverId.c_str(), placed.room.c_str());
  }
  const ReservationTicket ticket{.operation = operation,
                                 .room = placed.room,
                                 .server = placed.serverId,
                                 .player = player,
                                 .maxPlayers = placed.maxPlayers,
                                 .expiresAt = NowSeconds() + config_.reservationSeconds};
  Table answer;
  answer[key::Address] = Value::String(placed.address);
  answer[key::RoomName] = Value::String(placed.room);
  answer[key::Ticket] = Value::String(IssueTicket(ticket, key_));
  Answer(peer, operation, rc::Ok, "", std::move(answer));
}

void RelayServer::ServerMessage(Peer& peer, const Message& message) {
  server::SignedFields fields;
  const char* why = server::ServerMessageRefusal(message, key_, NowSeconds(), fields);
  if (why == nullptr && peer.gameServer && fields.serverId != peer.serverId) why = "server id changed";
  if (why == nullptr) {
    int32_t& last = lastSequence_[fields.serverId];
    if (fields.sequence <= last) {
      why = "server message played back";
    } else {
      last = fields.sequence;
    }
  }
  if (why != nullptr) {
    Close(peer, reason::Unauthorised, std::string("refused as a game server: ") + why);
    return;
  }
  if (message.code == server::ReportOperation) {
    server::ServerReport report;
    if (!server::ReadReport(message, report)) {
      Close(peer, reason::ProtocolError, "game server report without its fields or with one out of range");
      return;
    }
    peer.gameServer = true;
    peer.serverId = report.serverId;
    if (placement_.Report(report, Now())) {
      RelayLog(LogKind::Notice, "game server %s at %s takes rooms", report.serverId.c_str(), report.address.c_str());
    }
    return;
  }
  server::RoomNotice notice;
  if (!peer.gameServer || !server::ReadRoomNotice(message, notice) || notice.serverId != peer.serverId) {
    Close(peer, reason::ProtocolError, "room notice before a report or without its fields");
    return;
  }
  placement_.Notice(notice);
}

void RelayServer::TellMaster(const std::string& room, const std::string& admittedPlayer) {
  const RoomStatus status = rooms_.Status(room);
  const server::RoomNotice notice{.serverId = serverId_,
                                  .room = room,
                                  .players = status.players,
                                  .closed = status.closed,
                                  .ended = !status.exists,
                                  .admittedPlayer = admittedPlayer};
  if (masterLink_) {
    masterLink_->Tell(notice, NowSeconds());
  } else {
    placement_.Notice(notice);
  }
}

void RelayServer::GameJoinOrCreate(Peer& peer, uint8_t operation, const Table& params) {
  const std::string* room = StringParam(params, key::RoomName);
  if (!IsValidRoomName(room)) {
    Answer(peer, operation, rc::InvalidParameters, "room name missing, over 64 bytes or with control characters");
    return;
  }
  const std::string* ticketText = StringParam(params, key::Ticket);
  ReservationTicket ticket;
  const TicketVerdict verdict =
      gate_->Admit(ticketText == nullptr ? std::string_view() : *ticketText, operation, *room, NowSeconds(), ticket);
  const int64_t now = Now();
  if (verdict != TicketVerdict::Valid) {
    if (now - peer.lastRefusalLogged >= 1000) {
      peer.lastRefusalLogged = now;
      RelayLog(LogKind::Error, "%s refused entry: %s", Tag(peer).c_str(), TicketVerdictText(verdict));
    }
    Answer(peer, operation, rc::TicketRefused, TicketVerdictText(verdict));
    return;
  }
  peer.player = ticket.player;
  // The master placed the room by a load up to a second old: a burst since then is turned
  // away here, so that the rooms already open keep their latency.
  if (!rooms_.Exists(*room)) {
    const LoadReport load = Load();
    if (const RoomLimit limit = RoomLimitReached(load, config_.admission); limit != RoomLimit::None) {
      LogRoomRefusal(peer, *room, RoomLimitText(limit, load_.BusyFromAllotment()), now, load);
      Answer(peer, operation, rc::ServerFull, ReturnCodeText(rc::ServerFull));
      return;
    }
  }
  // A joiner may arrive before the room's creator; the room then waits for it.
  if (operation == op::JoinRoom && !rooms_.Exists(*room)) rooms_.ReserveCreate(*room, ticket.maxPlayers, now);
  const size_t fullBefore = rooms_.FullRooms();
  const GameEntryResult result = operation == op::JoinRoom
                                     ? rooms_.Join(*room, peer.id)
                                     : rooms_.Create(*room, ticket.maxPlayers, peer.id, now);
  if (rooms_.FullRooms() > fullBefore) projection_.RoomStarted();
  if (result.held) {
    peer.held = true;
    RelayLog(LogKind::Info, "%s waits for the creator of %s", Tag(peer).c_str(), room->c_str());
    return;
  }
  if (result.admitted.empty()) {
    if (result.returnCode == rc::ServerFull) LogRoomRefusal(peer, *room, "room limit reached", now, Load());
    Answer(peer, operation, result.returnCode, ReturnCodeText(result.returnCode));
    return;
  }
  Deliver(result);
}

void RelayServer::Deliver(const GameEntryResult& result) {
  for (const Admission& admission : result.admitted) {
    Peer* peer = Find(admission.connection);
    if (peer == nullptr) continue;
    peer->inRoom = true;
    peer->held = false;
    peer->actor = admission.actorNumber;
    RelayLog(LogKind::Info, "%s entered %s as player %d", Tag(*peer).c_str(), admission.room.c_str(),
             admission.actorNumber);
    Table answer;
    answer[key::RoomName] = Value::String(admission.room);
    answer[key::ActorNumber] = Value::Int32(admission.actorNumber);
    Answer(*peer, admission.operation, rc::Ok, "", std::move(answer));
    TellMaster(admission.room, peer->player);
    Message joined;
    joined.kind = MessageKind::Event;
    joined.code = orv::relay::event::PlayerJoined;
    joined.parameters[key::ActorNumber] = Value::Int32(admission.actorNumber);
    for (ConnectionId id : admission.notify) {
      RefreshRoomMates(id);
      if (Peer* other = Find(id); other != nullptr && Reading(*other)) orv::transport::SendMessage(other->enet, joined);
    }
  }
}

void RelayServer::RaiseEvent(Peer& peer, const uint8_t* bytes) {
  if (!peer.inRoom) {
    Answer(peer, op::RaiseEvent, rc::NotAllowedHere, "not in a room");
    return;
  }
  const int64_t now = Now();
  peer.lastHeardAt = now;
  switch (peer.events.Take(now)) {
    case RequestThrottle::Verdict::Pass:
      break;
    case RequestThrottle::Verdict::RefuseAndTell:
      RelayLog(LogKind::Error, "%s over the event limit: events dropped", Tag(peer).c_str());
      Answer(peer, op::RaiseEvent, rc::RateLimited, "too many events per second");
      return;
    case RequestThrottle::Verdict::Refuse:
      return;
    case RequestThrottle::Verdict::Flood:
      Close(peer, reason::Flooding, "flooding");
      return;
  }
  if (const char* why = EventCodeRefusal(view_, bytes)) {
    RefuseEvent(peer, why, now);
    return;
  }
  const size_t size = ForwardedEventSize(view_);
  if (const char* why = ForwardedSizeRefusal(size, config_.maxMessageBytes)) {
    RefuseEvent(peer, why, now);
    return;
  }
  // ENet allocates the packet's bytes without filling them; they are written in place.
  ENetPacket* packet = enet_packet_create(nullptr, size, ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return;
  WriteForwardedEvent(view_, bytes, peer.actor, packet->data);
  for (Peer* other : peer.roomMates) {
    if (Reading(*other)) enet_peer_send(other->enet, 0, packet);
  }
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void RelayServer::RefuseEvent(Peer& peer, const char* why, int64_t now) {
  if (now - peer.lastRefusalLogged >= 1000) {
    peer.lastRefusalLogged = now;
    RelayLog(LogKind::Error, "%s event refused: %s", Tag(peer).c_str(), why);
  }
  Answer(peer, op::RaiseEvent, rc::InvalidParameters, why);
}

void RelayServer::LeaveRoom(Peer& peer) {
  if (!peer.inRoom && !peer.held) {
    Answer(peer, op::Leave, rc::NotAllowedHere, "not in a room");
    return;
  }
  Vacate(peer);
  peer.inRoom = peer.held = false;
  Answer(peer, op::Leave, rc::Ok, "");
}

void RelayServer::Vacate(Peer& peer) {
  TellLeft(rooms_.Leave(peer.id));
  peer.roomMates.clear();
}

void RelayServer::RefreshRoomMates(ConnectionId id) {
  Peer* peer = Find(id);
  if (peer == nullptr) return;
  peer->roomMates.clear();
  for (ConnectionId other : rooms_.Others(id)) {
    if (Peer* mate = Find(other)) peer->roomMates.push_back(mate);
  }
}

void RelayServer::TellLeft(const LeaveResult& left) {
  if (left.room.empty()) return;
  for (ConnectionId id : left.remaining) RefreshRoomMates(id);
  if (left.wasInRoom) {
    RelayLog(LogKind::Info, "player %d left %s", left.actorNumber, left.room.c_str());
    Message message;
    message.kind = MessageKind::Event;
    message.code = orv::relay::event::PlayerLeft;
    message.parameters[key::ActorNumber] = Value::Int32(left.actorNumber);
    for (ConnectionId id : left.remaining) {
      if (Peer* other = Find(id); other != nullptr && Reading(*other)) {
        orv::transport::SendMessage(other->enet, message);
      }
    }
  }
  if (left.roomRemoved) RelayLog(LogKind::Info, "room %s removed", left.room.c_str());
  TellMaster(left.room, "");
}

void RelayServer::Sweep(int64_t nowMs) {
  const ExpiryResult expired = rooms_.Expire(nowMs);
  for (const Refusal& refusal : expired.refused) {
    if (Peer* peer = Find(refusal.connection)) {
      peer->held = false;
      Answer(*peer, op::JoinRoom, rc::NoSuchRoom, "the room's creator did not arrive");
    }
  }
  for (const std::string& room : expired.removedRooms) {
    RelayLog(LogKind::Info, "room %s removed: its players did not arrive", room.c_str());
    TellMaster(room, "");
  }
  if (gate_) gate_->ForgetExpired(NowSeconds());
  if (config_.role == RelayRole::All) placement_.Report(OwnReport(), nowMs);
  for (const std::string& quiet : placement_.Expire(nowMs)) {
    RelayLog(LogKind::Error, "game server %s went quiet: no new rooms go there", quiet.c_str());
  }
  const int64_t idleMs = config_.idleSeconds * 1000LL;
  std::vector<Peer*> idle;
  for (auto& [id, peer] : peers_) {
    if (!peer->closing && !peer->inRoom && !peer->held && !peer->gameServer && nowMs - peer->connectedAt > idleMs) {
      idle.push_back(peer.get());
    }
  }
  for (Peer* peer : idle) Close(*peer, reason::Idle, "idle outside a room");
  CloseUnauthenticated(nowMs);
  CloseIdleRooms(nowMs);
}

void RelayServer::CloseUnauthenticated(int64_t nowMs) {
  const int64_t allowedMs = config_.authenticateSeconds * 1000LL;
  std::vector<Peer*> late;
  for (auto& [id, peer] : peers_) {
    if (!peer->closing && !peer->authenticated && !peer->gameServer && nowMs - peer->connectedAt > allowedMs) {
      late.push_back(peer.get());
    }
  }
  for (Peer* peer : late) {
    if (unauthenticated_.Due(nowMs)) {
      RelayLog(LogKind::Error, "%s closed: not authenticated within %d s of connecting from %s (%d more like this "
               "not logged)", Tag(*peer).c_str(), config_.authenticateSeconds, peer->address.c_str(),
               unauthenticated_.Unlogged());
    }
    Shut(*peer, reason::Idle);
  }
}

void RelayServer::CloseIdleRooms(int64_t nowMs) {
  const int64_t idleMs = config_.roomIdleSeconds * 1000LL;
  auto quiet = [&](const Peer& peer) { return nowMs - peer.lastHeardAt > idleMs; };
  std::vector<Peer*> idle;
  for (auto& [id, peer] : peers_) {
    if (peer->closing || !peer->inRoom || !quiet(*peer)) continue;
    if (std::all_of(peer->roomMates.begin(), peer->roomMates.end(), [&](const Peer* mate) { return quiet(*mate); })) {
      idle.push_back(peer.get());
    }
  }
  for (Peer* peer : idle) {
    Close(*peer, reason::Idle,
          "idle in a room: nothing heard from its players for " + std::to_string(config_.roomIdleSeconds) + " s");
  }
}

// At most one line a second per port, however hard a flood hits it.
void RelayServer::LogDatagramRefusals() {
  for (int role = 0; role < kRoles; ++role) {
    if (!hosts_[role]) continue;
    const orv::transport::DatagramRefusals refused = orv::transport::TakeDatagramRefusals(hosts_[role]->get());
    if (!refused.Any()) continue;
    RelayLog(LogKind::Error,
             "%s port refused %llu malformed datagram(s) (last: %s), %llu connect(s) over %zu pending per "
             "address, dropped %llu connect(s) pending over %lld ms, withheld %llu answer(s) to unanswering "
             "addresses, refused %llu handshake datagram(s) without their cookie, %llu connect(s) from addresses "
             "holding their %zu connections; last from %s",
             kRoleNames[role], static_cast<unsigned long long>(refused.malformed),
             orv::transport::DatagramFaultText(refused.lastFault),
             static_cast<unsigned long long>(refused.overPendingLimit), config_.pendingConnects.perAddress,
             static_cast<unsigned long long>(refused.pendingTimedOut),
             static_cast<long long>(config_.pendingConnects.timeoutMs),
             static_cast<unsigned long long>(refused.answersWithheld),
             static_cast<unsigned long long>(refused.unechoed), static_cast<unsigned long long>(refused.overHeldLimit),
             config_.pendingConnects.heldPerAddress, refused.lastSource.c_str());
  }
}

void RelayServer::Shutdown() {
  RelayLog(LogKind::Notice, "stopping: closing %zu connection(s)", peers_.size());
  for (auto& [id, peer] : peers_) {
    peer->closing = true;
    enet_peer_disconnect(peer->enet, reason::ServerShutdown);
  }
  // Give the disconnects a moment to reach the clients, so they learn why at once.
  const int64_t deadline = Now() + 300;
  while (!peers_.empty() && Now() < deadline) {
    ENetSocket any = 0;
    for (int role = 0; role < kRoles; ++role) {
      if (!hosts_[role]) continue;
      ServiceHost(static_cast<Role>(role));
      Flush(hosts_[role]->get());
      any = hosts_[role]->get()->socket;
    }
    enet_socketset_select(any, nullptr, nullptr, 10);
  }
  RelayLog(LogKind::Notice, "stopped");
}

void RelayServer::Answer(Peer& peer, uint8_t operation, int16_t returnCode, const std::string& debug, Table params) {
  Message message;
  message.kind = MessageKind::Response;
  message.code = operation;
  message.returnCode = returnCode;
  message.debugMessage = debug;
  message.parameters = std::move(params);
  if (Reading(peer)) orv::transport::SendMessage(peer.enet, message);
}

void RelayServer::Close(Peer& peer, uint32_t why, const std::string& text) {
  RelayLog(LogKind::Error, "%s closed: %s", Tag(peer).c_str(), text.c_str());
  Shut(peer, why);
}

void RelayServer::Shut(Peer& peer, uint32_t why) {
  peer.closing = true;
  if (peer.role == Role::Game) Vacate(peer);
  peer.inRoom = peer.held = false;
  enet_peer_disconnect(peer.enet, why);
}

RelayServer::Peer* RelayServer::Find(ConnectionId id) {
  const auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : it->second.get();
}

std::string RelayServer::Tag(const Peer& peer) const {
  return std::string("[") + kRoleNames[static_cast<int>(peer.role)] + " #" + std::to_string(peer.id) + "]";
}
