/*
 * Runs the relay's name, master and game ports from one loop. Open prepares the key, the role
 * objects and one ENet host per served port, and must succeed before Run. Each round of Run waits
 * for input, lets the roles do their timed work, serves the hosts that are due, sweeps once a
 * second and flushes what was queued. ENet events become Peer objects owned by peers_, with a raw
 * pointer in the ENet peer's data; messages are checked here and then passed to the role of the
 * connection's port. A peer being closed is first marked, and its object goes when Forget runs.
 */
#include "servers/relay/RelayServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/io/DatagramBatching.h"
#include "servers/relay/io/HostRound.h"
#include "servers/relay/io/OutgoingQueue.h"
#include "servers/relay/io/ReceiveBuffer.h"
#include "servers/relay/master/RelaySecret.h"
#include "servers/relay/roles/GameServerRole.h"
#include "servers/relay/roles/MasterRole.h"
#include "servers/relay/roles/NameServerRole.h"
#include "servers/relay/roles/RequestChecks.h"

namespace orv::relay_server {

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;
namespace reason = orv::wire::relay::reason;

namespace {

// Serves twice: as the longest wait for input, and as the interval after which a host without
// input is served anyway for its ENet timers.
constexpr int kSelectWaitMs = 5;

// How a connection the relay closes for reason counts among the ends of connections.
ConnectionEnd EndOf(uint32_t why) {
  switch (why) {
    case reason::ProtocolError: return ConnectionEnd::ProtocolError;
    case reason::Flooding: return ConnectionEnd::Flooding;
    case reason::Idle: return ConnectionEnd::Idle;
    // The relay closes with ServerFull when a port is over its connection limit, hence the
    // different name in the metrics.
    case reason::ServerFull: return ConnectionEnd::ConnectionLimit;
    case reason::Unauthorised: return ConnectionEnd::Unauthorised;
    case reason::NotReading: return ConnectionEnd::NotReading;
    case reason::ServerShutdown: return ConnectionEnd::Shutdown;
    // A reason added to the protocol is counted as Other until it gets a case here.
    default: return ConnectionEnd::Other;
  }
}
// Least time between the starts of two rounds, which caps the loop at about 1000 rounds a second.
constexpr auto kShortestRound = std::chrono::microseconds(1000);
// A round that finds a burst waiting reads up to 8 of ENet's passes of 256 datagrams: a
// full socket buffer empties over a few rounds, while the other ports and the timers still
// come round within a few milliseconds. It also reads on past up to 256 connections
// completed or ended (a burst of handshakes, or of closes acknowledged), each pass a walk
// of the host's peers of a few microseconds: everyone's datagrams behind them then wait
// for no later round.
constexpr RoundPasses kMostPassesPerRound{.full = 8, .afterCutShort = 256};

}  // namespace

// datagramWaits_ is shared: load_ gets its address here, and Open gives the same object to each
// host to record into, so the wait figure covers the ports together. Readiness asks for a live
// game server just where this process has the master role, which means All or Master.
RelayServer::RelayServer(const RelayConfig& config, RelayMetrics* metrics)
    : config_(config),
      load_(kLoadWindowUs, [this] { return servingThreadTime_.Read(); }, &datagramWaits_,
            [this] { return groupCpu_.Read(); }),
      metrics_(metrics),
      readiness_(config.role == RelayRole::All || config.role == RelayRole::Master) {}

RelayServer::~RelayServer() = default;

// Milliseconds on the steady clock. Deadlines and ages are reckoned with it because setting the
// system's time does not move it; the value means nothing outside this machine.
int64_t RelayServer::Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Wall-clock seconds since the epoch. It can jump when the system's time is set, so do not measure
// intervals with it or mix it with Now.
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

// Gives key_ a value before the roles are made. The name role runs without one. A failure is
// logged here, so Open just returns false.
bool RelayServer::LoadKey() {
  if (config_.role == RelayRole::Name) return true;
  // A key is drawn only if neither a file nor the environment variable is given. If either is
  // present it goes through LoadRelayKey, so a bad setting stops the start instead of being
  // replaced by a random key.
  if (config_.role == RelayRole::All && config_.keyFile.empty() && std::getenv(kRelayKeyVariable) == nullptr) {
    // Nobody outside this process needs the key: a fresh one serves.
    key_ = GenerateRelayKey();
    if (key_.empty()) RelayLog(LogKind::Error, "start_failed", "cannot draw a random key");
    return !key_.empty();
  }
  std::string why;
  if (!LoadRelayKey(config_.keyFile, key_, why)) {
    RelayLog(LogKind::Error, "start_failed", "%s", why.c_str());
    return false;
  }
  return true;
}

// Builds the roles this process serves; the entries of the others stay null, which is why loops
// over roles_ test each one.
bool RelayServer::MakeRoles() {
  auto master = Serves(Role::Master) ? std::make_unique<MasterRole>(*this) : nullptr;
  auto game = Serves(Role::Game) ? std::make_unique<GameServerRole>(*this) : nullptr;
  if (game && !game->DrawServerId()) return false;
  // With both roles in one process they are linked to each other directly. The links stay good
  // after the moves below, since moving a unique_ptr does not move the object it owns.
  if (master && game) {
    master->PlaceOn(*game);
    game->ReportTo(*master);
  }
  if (Serves(Role::Name)) roles_[RoleIndex(Role::Name)] = std::make_unique<NameServerRole>(*this);
  roles_[RoleIndex(Role::Master)] = std::move(master);
  roles_[RoleIndex(Role::Game)] = std::move(game);
  return true;
}

// The order matters: the roles exist before a port opens, datagram checks are in place before Run
// serves a host, and the real port numbers are known before the roles are told they have started.
// On failure the cause has been logged and Run must not be called.
bool RelayServer::Open() {
  // A name server or a game server running alone has no master in its own process, so it needs the
  // address of one.
  const bool needsMaster = config_.role == RelayRole::Name || config_.role == RelayRole::Game;
  if (needsMaster && config_.masterAddress.empty()) {
    RelayLog(LogKind::Error, "start_failed", "--role %s needs --master HOST:PORT", config_.role == RelayRole::Name ? "name" : "game");
    return false;
  }
  if (!LoadKey() || !MakeRoles()) return false;
  const uint16_t ports[kRoles] = {config_.namePort, config_.masterPort, config_.gamePort};
  const size_t slots = RelaySlotsPerRole(config_);
  for (int role = 0; role < kRoles; ++role) {
    if (!Serves(static_cast<Role>(role))) continue;
    hosts_[role] = orv::transport::EnetHost::Listen(config_.bindHost, ports[role], slots, config_.maxMessageBytes);
    if (!hosts_[role]) {
      RelayLog(LogKind::Error, "start_failed", "cannot open the %s port %s:%u (address unknown or port in use)", kRoleNames[role],
               config_.bindHost.empty() ? "*" : config_.bindHost.c_str(), ports[role]);
      return false;
    }
  }
  bool waitsMeasured = true;
  for (const auto& host : hosts_) {
    if (!host) continue;
    // The checks of incoming datagrams live in the batched receive path.
    if (!EnableDatagramBatching(host->get()) ||
        !GuardDatagrams(host->get(), config_.pendingConnects, config_.peerCommands, reason::ServerFull)) {
      RelayLog(LogKind::Error, "start_failed", "cannot check incoming datagrams: ENet's socket functions are not this program's");
      return false;
    }
    // The call stands before the && so that it is made for this host even if an earlier one
    // failed; the other way round, the first failure would skip the rest.
    waitsMeasured = MeasureDatagramWaits(host->get(), datagramWaits_) && waitsMeasured;
  }
  // Only the game port carries events both ways; the others answer requests at once.
  if (const auto& game = hosts_[RoleIndex(Role::Game)]; game && config_.acknowledgementHoldMs > 0) {
    HoldAcknowledgements(game->get(), config_.acknowledgementHoldMs);
  }
  // This is reported but does not stop the start: the relay runs on without that limit.
  if (!waitsMeasured && config_.admission.maxWaitUs > 0) {
    RelayLog(LogKind::Error, "wait_unmeasured", "this system does not stamp arriving datagrams: --max-wait-ms cannot be applied");
  }
  for (int role = 0; role < kRoles; ++role) {
    if (hosts_[role]) SizeBuffers(static_cast<Role>(role));
  }
  for (int role = 0; role < kRoles; ++role) {
    if (hosts_[role]) peerWindows_[role] = std::make_unique<PeerWindow>(hosts_[role]->get());
  }
  // Replaces the configured number with the one really bound, which differs when 0 lets the system
  // choose. This has to precede Started and LogListening.
  if (const auto& master = hosts_[RoleIndex(Role::Master)]) config_.masterPort = master->Port();
  if (const auto& game = hosts_[RoleIndex(Role::Game)]) config_.gamePort = game->Port();
  for (const auto& role : roles_) {
    if (role) role->Started();
  }
  LogListening();
  // Without this the readiness check would see a last round of zero and report a stuck loop until
  // Run's first round.
  readiness_.Round(Now());
  PublishRooms();
  return true;
}

// Asks for the configured buffer size, logs what the system granted and takes the starting point
// for counting drops. A smaller buffer than asked is an error line, yet the port is used all the
// same.
void RelayServer::SizeBuffers(Role role) {
  const int asked = config_.socketBufferKiB * 1024;
  const ENetSocket socket = hosts_[RoleIndex(role)]->get()->socket;
  const GrantedBuffers granted = SizeSocketBuffers(socket, asked);
  const char* name = kRoleNames[RoleIndex(role)];
  if (granted.receiveBytes < asked) {
    RelayLog(LogKind::Error, "socket_buffer_small", {{"role", name}},
             "%s port: receive buffer of %d KiB, not the %d KiB asked: a burst past it is dropped; raise "
             "net.core.rmem_max (and wmem_max) to %d, or give the relay CAP_NET_ADMIN",
             name, granted.receiveBytes / 1024, config_.socketBufferKiB, asked);
  } else {
    RelayLog(LogKind::Info, "socket_buffer", {{"role", name}}, "%s port: receive buffer of %d KiB, send buffer of %d KiB%s", name,
             granted.receiveBytes / 1024, granted.sendBytes / 1024, granted.forced ? " (past net.core.rmem_max)" : "");
  }
  // The system's count may already be above zero, so it is remembered and LogBufferDrops reports
  // just what comes on top. A system that gives no count starts at 0.
  bufferDropsSeen_[RoleIndex(role)] = ReceiveBufferDrops(socket).value_or(0);
}

// The system's figure is a running total, so the difference is reported: with 10 seen before and
// 14 now, 4 are logged and added to the metric, and 14 becomes the new mark. Ports without a
// figure are passed over.
void RelayServer::LogBufferDrops() {
  for (int role = 0; role < kRoles; ++role) {
    if (!hosts_[role]) continue;
    const std::optional<uint64_t> drops = ReceiveBufferDrops(hosts_[role]->get()->socket);
    if (!drops || *drops <= bufferDropsSeen_[role]) continue;
    RelayLog(LogKind::Error, "datagrams_dropped", {{"role", kRoleNames[role]}},
             "%s port: the system dropped %llu datagram(s) arriving faster than the relay read them, with its "
             "receive buffer full (--socket-buffer-kib %d)",
             kRoleNames[role], static_cast<unsigned long long>(*drops - bufferDropsSeen_[role]),
             config_.socketBufferKiB);
    if (metrics_) metrics_->DatagramsDropped(role, *drops - bufferDropsSeen_[role]);
    bufferDropsSeen_[role] = *drops;
  }
}

void RelayServer::LogListening() const {
  const std::string bind = config_.bindHost.empty() ? "*" : config_.bindHost;
  std::string ports;
  for (int role = 0; role < kRoles; ++role) {
    // Each entry ends with a space, which the format string below relies on: it has none between
    // the ports and "clients".
    if (hosts_[role]) ports += std::string(kRoleNames[role]) + "=" + bind + ":" + std::to_string(hosts_[role]->Port()) + " ";
  }
  std::string master;
  for (const auto& role : roles_) {
    if (role) master += role->StartNote();
  }
  RelayLog(LogKind::Notice, "listening", "listening %sclients sent to %s%s; app version %s, %zu region(s)", ports.c_str(),
           config_.publicHost.c_str(), master.c_str(), config_.applicationVersion.c_str(), config_.regions.size());
}

// Takes the busy share and the wait from the last load window and lets each role add its rooms, so
// the room figures are as fresh as the call.
LoadReport RelayServer::Load() const {
  LoadReport load{.busyFraction = load_.BusyFraction(), .waitUs = load_.WaitUs()};
  for (const auto& role : roles_) {
    if (role) role->AddRooms(load);
  }
  return load;
}

// Blocks until the relay is to stop. One termination request starts a drain, a second one or an
// interrupt ends the loop at the next check, and each way out passes through Shutdown.
void RelayServer::Run(const StopRequests& stop) {
  int64_t nextSweep = Now() + 1000;
  // Zero makes each host due in the first round, whether or not it has input.
  int64_t nextTimers[kRoles] = {0, 0, 0};
  auto roundStart = std::chrono::steady_clock::now();
  while (!stop.interrupted && stop.terminations < 2) {
    if (stop.terminations == 1 && !draining_) BeginDrain();
    // Checked in the same round that begins the drain, so a relay with no room in play leaves at
    // once.
    if (draining_ && Drained(Now())) break;
    // A busy relay gathers input for at least a millisecond per round: every round costs
    // ENet walks over all peers and a few system calls, whatever it carries. An idle
    // relay still answers at once, since the wait below ends when input arrives.
    std::this_thread::sleep_until(roundStart + kShortestRound);
    // Taken after the sleep, so a round that took longer than a millisecond is followed by the
    // next without a pause.
    roundStart = std::chrono::steady_clock::now();
    ENetSocketSet readable;
    WaitForInput(readable, kSelectWaitMs);
    // The clock for work starts after the wait, otherwise an idle relay would look busy. One
    // reading of Now then serves the whole round, so the roles, the timers and the sweep agree on
    // the time.
    const auto workStart = std::chrono::steady_clock::now();
    const int64_t now = Now();
    readiness_.Round(now);
    for (const auto& role : roles_) {
      if (role) role->Round(now);
    }
    const bool sweep = now >= nextSweep;
    bool serviced[kRoles] = {false, false, false};
    // Every ENet call walks all of a host's peer slots, so a host is only served when it
    // has input or its resends, pings and time-outs are due.
    for (int role = 0; role < kRoles; ++role) {
      if (!hosts_[role]) continue;
      ENetHost* host = hosts_[role]->get();
      // Buffered datagrams need their own test because they have already left the socket and no
      // longer make it readable.
      if (!ENET_SOCKETSET_CHECK(readable, host->socket) && !HasBufferedDatagrams(host) &&
          now < nextTimers[role]) {
        continue;
      }
      ServiceHost(static_cast<Role>(role));
      // Counted from the start of this round: served at 1000, a quiet host is due again at 1005.
      nextTimers[role] = now + kSelectWaitMs;
      serviced[role] = true;
    }
    // Runs after the hosts were served, so messages that arrived this round count before a peer is
    // judged idle or late.
    if (sweep) {
      Sweep(now);
      LogDatagramRefusals();
      LogBufferDrops();
      PublishRooms();
      nextSweep = now + 1000;
    }
    // Flushing comes last so that replies, closes and the sweep's messages leave together. After a
    // sweep each open host is flushed, served or not, since the sweep may have closed peers on it.
    for (int role = 0; role < kRoles; ++role) {
      if (!hosts_[role] || !(serviced[role] || sweep)) continue;
      Flush(hosts_[role]->get());
      peerWindows_[role]->Fit();
    }
    const auto workEnd = std::chrono::steady_clock::now();
    using std::chrono::microseconds, std::chrono::duration_cast;
    // AddRound returns true when this round completes a load window. The roles hear of it before
    // Load() asks them for the room cost that is published.
    if (load_.AddRound(duration_cast<microseconds>(workEnd.time_since_epoch()).count(),
                       duration_cast<microseconds>(workEnd - workStart).count())) {
      LogLoadWindow();
      for (const auto& role : roles_) {
        if (role) role->LoadWindowClosed();
      }
      if (metrics_) metrics_->LoadWindow(load_.BusyFraction(), load_.WaitUs(), Load().roomCost);
    }
  }
  Shutdown();
}

void RelayServer::LogLoadWindow() {
  // The description is logged when it differs from the last one logged, so a limit changed while
  // the relay runs gets a new line. This happens even when load lines are off.
  if (groupCpu_.Description() != groupCpuLogged_) {
    groupCpuLogged_ = groupCpu_.Description();
    RelayLog(LogKind::Notice, "cpu_limit", "CPU limit: %s", groupCpuLogged_.c_str());
  }
  if (!config_.logLoad) return;
  // Empty when there are no group counters; the line then shows zeros for them.
  const std::optional<GroupCpu>& group = load_.LastGroupCpu();
  // Asked for, so written even with --quiet.
  RelayLog(LogKind::Notice, "load_window",
           "load window: busy %.1f%% (running %.1f%%, waiting for a core %.1f%%; of the CPU limit %.1f%%, "
           "throttled %.1f%% of the time), datagrams waited %.1f ms at the 99th percentile over %llu; %zu rooms "
           "playing; group counters: used %lld us, throttled %lld us in %lld of %lld periods",
           load_.BusyFraction() * 100, load_.RunningFraction() * 100, load_.WaitingFraction() * 100,
           load_.AllotmentFraction() * 100, load_.ThrottledFraction() * 100,
           static_cast<double>(load_.WaitUs()) / 1000, static_cast<unsigned long long>(load_.WaitedDatagrams()),
           PlayingRooms(), static_cast<long long>(group ? group->usedUs : 0),
           static_cast<long long>(group ? group->throttledUs : 0),
           static_cast<long long>(group ? group->throttledPeriods : 0),
           static_cast<long long>(group ? group->periods : 0));
}

// Called once, as draining_ guards it in Run. It marks the relay unready, tells the roles to stop
// taking rooms and fixes the deadline, but closes no connection itself.
void RelayServer::BeginDrain() {
  draining_ = true;
  // The LL keeps the product from overflowing an int: 600 s gives 600000 ms.
  drainDeadline_ = Now() + config_.drainSeconds * 1000LL;
  readiness_.Draining();
  if (metrics_) metrics_->Draining(true);
  for (const auto& role : roles_) {
    if (role) role->Draining();
  }
  RelayLog(LogKind::Notice, "draining", {{"rooms_in_play", std::to_string(PlayingRooms())}},
           "draining: no new rooms; the %zu room(s) in play may go on for up to %d s (a second SIGTERM stops at once)",
           PlayingRooms(), config_.drainSeconds);
}

// True when the loop may end: no room is in play, or the time is over. Both log a line, and Run
// leaves on the first true, so that line appears once.
bool RelayServer::Drained(int64_t nowMs) {
  const size_t playing = PlayingRooms();
  if (playing == 0) {
    RelayLog(LogKind::Notice, "drained", "drained: no room is in play any more");
    return true;
  }
  if (nowMs < drainDeadline_) return false;
  RelayLog(LogKind::Notice, "drain_timed_out", {{"rooms_in_play", std::to_string(playing)}},
           "drain time over after %d s: closing the %zu room(s) still in play", config_.drainSeconds, playing);
  return true;
}

// The figures start at zero and each role adds its share, so a role this process does not serve
// shows as 0 rooms.
void RelayServer::PublishRooms() {
  if (!metrics_) return;
  RoomFigures rooms;
  for (const auto& role : roles_) {
    if (role) role->AddRoomFigures(rooms);
  }
  metrics_->Rooms(rooms);
}

size_t RelayServer::PlayingRooms() const {
  size_t playing = 0;
  for (const auto& role : roles_) {
    if (role) playing += role->PlayingRooms();
  }
  return playing;
}

// On return readable holds just the sockets with input. It is rebuilt on each call because select
// overwrites the set it is given.
void RelayServer::WaitForInput(ENetSocketSet& readable, int timeoutMs) {
  ENET_SOCKETSET_EMPTY(readable);
  ENetSocket highest = 0;
  bool buffered = false;
  for (const auto& host : hosts_) {
    if (!host) continue;
    ENET_SOCKETSET_ADD(readable, host->get()->socket);
    highest = std::max(highest, host->get()->socket);
    buffered = buffered || HasBufferedDatagrams(host->get());
  }
  // With datagrams already buffered the wait is zero: select knows nothing of them and would sleep
  // while they lie there.
  enet_socketset_select(highest, &readable, nullptr, buffered ? 0 : timeoutMs);
}

// ENet's flush comes first, as it produces the datagrams that the batch then sends; in the other
// order they would wait for the next flush.
void RelayServer::Flush(ENetHost* host) {
  enet_host_flush(host);
  FlushDatagrams(host);
}

// Reads one host's waiting input and dispatches its events to the methods below. Both lambdas run
// inside ServeRound, so capturing locals by reference is sound.
void RelayServer::ServiceHost(Role role) {
  ENetHost* host = hosts_[RoleIndex(role)]->get();
  auto onEvent = [&](const ENetEvent& event) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        OnConnect(role, event.peer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        OnDisconnect(event.peer, event.data);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        // The data is null once a peer has been forgotten. ENet leaves a received packet to the
        // program to free, so it is destroyed here in either case, and a handler must copy what it
        // wants to keep beyond the call.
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
    peerWindows_[RoleIndex(role)]->Fit();
  };
  ServeRound(host, kMostPassesPerRound, onEvent, afterPass);
}

// Closes the connections whose datagrams failed the checks. Slots without a Peer, and peers
// already closing, are passed over, so one offender is not logged and counted again.
void RelayServer::CloseDatagramOffenders(ENetHost* host) {
  for (const DatagramOffender& offender : TakeDatagramOffenders(host)) {
    Peer* peer = static_cast<Peer*>(offender.peer->data);
    if (peer == nullptr || peer->closing) continue;
    std::string why = std::string("malformed datagram (") + DatagramFaultText(offender.fault);
    if (offender.fault == DatagramFault::Oversize) {
      why += ", " + std::to_string(offender.oversizeBytes) + " bytes";
    }
    Close(*peer, reason::ProtocolError, why + ")");
  }
}

// Makes the Peer through the role, which may return its own kind, then links it with ENet both
// ways. A connection past the limit is still registered first, so that it can be closed with a
// reason the client sees and be forgotten like any other.
void RelayServer::OnConnect(Role role, ENetPeer* enet) {
  const int64_t now = Now();
  std::unique_ptr<Peer> peer = roles_[RoleIndex(role)]->NewPeer(
      RequestThrottle(config_.requestsPerSecond, 2 * config_.requestsPerSecond, kFloodFactor, now), now);
  // Numbers go up and are not reused, so an id kept aside, as in notReading_, cannot come to mean
  // a later connection.
  peer->id = nextId_++;
  peer->role = role;
  peer->enet = enet;
  peer->address = orv::transport::PeerAddressText(enet);
  peer->host = orv::transport::PeerHostText(enet);
  peer->connectedAt = now;
  peer->lastHeardAt = now;
  // A silent client is noticed after ten seconds, not sooner: a game stopped for some
  // seconds (a window held by its title bar, a busy machine) still has its match when it
  // comes back.
  enet_peer_timeout(enet, 0, 10000, 10000);
  // A borrowed pointer: peers_ owns the object, so this must be cleared whenever the Peer goes
  // before its ENet slot does.
  enet->data = peer.get();
  Peer& p = *peer;
  peers_.emplace(p.id, std::move(peer));
  const int count = ++peersPerRole_[RoleIndex(role)];
  RelayLog(LogKind::Info, "connected", {{"peer", Tag(p)}, {"address", p.address}}, "%s connected from %s",
           Tag(p).c_str(), p.address.c_str());
  if (metrics_) {
    metrics_->ConnectionOpened(RoleIndex(role));
    metrics_->Connections(RoleIndex(role), count);
  }
  // The count includes this connection: with a limit of 100, the 101st is closed.
  if (count > config_.maxPeersPerRole) Close(p, reason::ServerFull, "connection limit reached");
}

// Last event of a connection. The data is cleared first because ENet uses the slot again for a
// later client.
void RelayServer::OnDisconnect(ENetPeer* enet, uint32_t data) {
  Peer* peer = static_cast<Peer*>(enet->data);
  enet->data = nullptr;
  if (peer == nullptr) return;
  // A closing peer was already logged and counted when the relay decided to close it.
  if (!peer->closing) {
    // The number is the one the client sent with its disconnect. Anything but ClientLeaving,
    // including the 0 ENet gives for a time-out, counts as timed out.
    const bool left = data == reason::ClientLeaving;
    RelayLog(LogKind::Info, left ? "disconnected" : "timed_out", {{"peer", Tag(*peer)}}, "%s %s", Tag(*peer).c_str(),
             left ? "disconnected" : "timed out");
    if (metrics_) metrics_->ConnectionEnded(RoleIndex(peer->role), left ? ConnectionEnd::Left : ConnectionEnd::TimedOut);
  }
  Forget(*peer);
}

// Destroys the Peer. The role hears of it first, while the object can still be read; afterwards
// the reference and any pointer to it are dead, so callers do this last.
void RelayServer::Forget(Peer& peer) {
  HandlersOf(peer).Gone(peer);
  const int open = --peersPerRole_[RoleIndex(peer.role)];
  if (metrics_) metrics_->Connections(RoleIndex(peer.role), open);
  peers_.erase(peer.id);
}

// Asked before sending to a peer. One with too much queued is marked and not removed here, because
// callers such as Answer still hold a reference to it; DropNotReading removes it after the pass.
bool RelayServer::Reading(Peer& receiver) {
  if (receiver.dropping) return false;
  if (!OutgoingQueueOver(receiver.enet, config_.maxQueuedKiB * 1024)) return true;
  // dropping keeps the id from being listed twice, and closing makes OnReceive ignore what the
  // peer still sends.
  receiver.dropping = receiver.closing = true;
  notReading_.push_back(receiver.id);
  return false;
}

void RelayServer::DropNotReading() {
  // The list is emptied before the walk, so an id added while Forget runs a role's handler goes to
  // a fresh list for the next call and does not disturb this loop.
  for (const ConnectionId id : std::exchange(notReading_, {})) {
    Peer* peer = Find(id);
    // The peer may have disconnected between being marked and now.
    if (peer == nullptr) continue;
    RelayLog(LogKind::Error, "closed", {{"peer", Tag(*peer)}, {"reason", "not_reading"}},
             "%s closed: not reading, over %zu KiB waiting to be sent to it", Tag(*peer).c_str(), config_.maxQueuedKiB);
    if (metrics_) metrics_->ConnectionEnded(RoleIndex(peer->role), ConnectionEnd::NotReading);
    // A graceful disconnect would wait behind everything queued; this one frees it now,
    // and ENet reports no disconnect event for it.
    peer->enet->data = nullptr;
    enet_peer_disconnect_now(peer->enet, reason::NotReading);
    Forget(*peer);
  }
}

// Checks a message in steps, cheapest first: scan, kind, access, rate, full decoding, then
// authentication. Malformed input or the wrong kind of sender closes the connection, whereas a
// request the peer may not make yet is answered and the connection stays.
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
  RoleHandlers& role = HandlersOf(peer);
  // Null for an operation this role does not know. Such a request still counts against the rate
  // limit before it is refused below.
  const Access* access = role.AccessOf(view_.code);
  // The path for game events skips the decoding and the request limit. The handler gets an empty
  // Message and has to work from the view and the raw bytes. An event from an unauthenticated peer
  // falls through to the ordinary checks instead.
  if (access != nullptr && *access == Access::Event && peer.authenticated) {
    static const Message kNotDecoded;
    role.Handle(peer, Request{view_.code, view_, packet.data, kNotDecoded});
    return;
  }
  // A game server's messages are not a player's requests: one churning rooms sends a
  // notice for each, and a notice refused would leave a room listed that is gone. Each is
  // checked against the shared key before anything else, and one that fails closes its
  // sender, so they need no rate of their own.
  const bool fromGameServer = access != nullptr && *access == Access::GameServer;
  if (!fromGameServer && !AdmitRequest(peer, view_.code, Now())) return;
  Message message;
  // The same bytes have passed Scan under the same limits.
  orv::wire::Decode(packet.data, packet.dataLength, message, limits);
  const Request request{message.code, view_, packet.data, message};
  if (fromGameServer) {
    peer.lastHeardAt = Now();
    role.Handle(peer, request);
    return;
  }
  if (!role.SendsPlayerRequests(peer)) {
    Close(peer, reason::ProtocolError, "a game server sent a player's request");
    return;
  }
  // Tested before the authenticated flag, so these operations work on a connection that has not
  // authenticated yet.
  if (access != nullptr && *access == Access::Anyone) {
    role.Handle(peer, request);
    return;
  }
  if (!peer.authenticated) {
    Answer(peer, message.code, rc::NotAllowedHere, "authenticate first");
    return;
  }
  // Covers unknown operations and those with an access that no branch above has handled.
  if (access == nullptr || *access != Access::Authenticated) {
    Answer(peer, message.code, rc::NotAllowedHere, role.NotOffered());
    return;
  }
  role.Handle(peer, request);
}

// Applies the peer's request limit; false means the request has been dealt with and must not be
// handled. The peer counts as heard from even when refused.
bool RelayServer::AdmitRequest(Peer& peer, uint8_t operation, int64_t now) {
  peer.lastHeardAt = now;
  switch (peer.requests.Take(now)) {
    case RequestThrottle::Verdict::Pass:
      return true;
    // This verdict is the one that logs and answers; plain Refuse stays silent, so a peer over its
    // limit does not get a reply to each request.
    case RequestThrottle::Verdict::RefuseAndTell:
      RelayLog(LogKind::Error, "requests_refused", {{"peer", Tag(peer)}}, "%s over the request limit: requests refused",
               Tag(peer).c_str());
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

// Counts each refusal in the metrics but writes at most one line a second, with the load figures
// behind the decision. After a line at 5000 ms, refusals at 5300 and 5700 are only counted, and
// one at 6000 is logged with "2 more refused".
void RelayServer::LogRoomRefusal(const Peer& peer, const std::string& room, RoomRefusal limit, const char* why,
                                 int64_t now, const LoadReport& load) {
  if (metrics_) metrics_->RoomRefused(limit);
  if (now - lastRoomRefusalLogged_ >= 1000) {
    RelayLog(LogKind::Error, "room_refused", {{"peer", Tag(peer)}, {"room", room}, {"limit", RoomRefusalName(limit)}},
             "%s refused room %s: %s (busy %.0f%%, of which waiting for a core %.0f%%, of the CPU limit %.0f%%; "
             "projected %.1f%% with %zu rooms not yet playing at %.3f%% each, limit %d%%; datagrams waited %.1f ms "
             "at the 99th percentile, limit %.1f ms; %zu rooms; %d more refused since the last line)",
             Tag(peer).c_str(), room.c_str(), why, load_.BusyFraction() * 100, load_.WaitingFraction() * 100,
             load_.AllotmentFraction() * 100, load.Projected() * 100, load.unseenRooms, load.roomCost * 100,
             config_.admission.maxBusyPercent,
             static_cast<double>(load.waitUs) / 1000, static_cast<double>(config_.admission.maxWaitUs) / 1000,
             Load().rooms, roomRefusalsUnlogged_);
    lastRoomRefusalLogged_ = now;
    roomRefusalsUnlogged_ = 0;
  } else {
    ++roomRefusalsUnlogged_;
  }
}

// Compares the application, version and region with the configuration in that order and answers
// with the first mismatch. The caller's answer table is sent on success alone.
void RelayServer::Authenticate(Peer& peer, const Table& params, Table answer) {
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
  // A refused peer stays connected and may try again until CloseUnauthenticated ends it.
  if (code != rc::Ok) {
    RelayLog(LogKind::Error, "authentication_refused", {{"peer", Tag(peer)}}, "%s authentication refused: %s", Tag(peer).c_str(), ReturnCodeText(code));
    Answer(peer, op::Authenticate, code, ReturnCodeText(code));
    return;
  }
  peer.authenticated = true;
  Answer(peer, op::Authenticate, rc::Ok, "", std::move(answer));
}

// Once a second: the roles' own upkeep first, then peers that have stayed unsettled too long.
void RelayServer::Sweep(int64_t nowMs) {
  for (const auto& role : roles_) {
    if (role) role->Sweep(nowMs);
  }
  const int64_t idleMs = config_.idleSeconds * 1000LL;
  std::vector<Peer*> idle;
  for (auto& [id, peer] : peers_) {
    // The age runs from connecting, not from the last message, so a peer that keeps talking
    // without settling is closed as well.
    if (!peer->closing && !HandlersOf(*peer).Settled(*peer) && nowMs - peer->connectedAt > idleMs) {
      idle.push_back(peer.get());
    }
  }
  // Closed after the walk, so nothing a role does in Closing can disturb the iteration over
  // peers_.
  for (Peer* peer : idle) Close(*peer, reason::Idle, "idle outside a room");
  CloseUnauthenticated(nowMs);
}

// Ends connections that have not authenticated in time. Peers the idle check just closed are
// already marked closing and are skipped.
void RelayServer::CloseUnauthenticated(int64_t nowMs) {
  const int64_t allowedMs = config_.authenticateSeconds * 1000LL;
  // Gathering first is essential here: Forget erases from peers_, which would invalidate the
  // loop's iterator.
  std::vector<Peer*> late;
  for (auto& [id, peer] : peers_) {
    if (!peer->closing && !peer->authenticated && !HandlersOf(*peer).Settled(*peer) &&
        nowMs - peer->connectedAt > allowedMs) {
      late.push_back(peer.get());
    }
  }
  for (Peer* peer : late) {
    // Limits the lines, not the closing: a late peer is dropped whether or not it is logged.
    if (unauthenticated_.Due(nowMs)) {
      RelayLog(LogKind::Error, "closed", {{"peer", Tag(*peer)}, {"reason", "unauthenticated"}},
               "%s closed: not authenticated within %d s of connecting from %s (%d more like this "
               "not logged)", Tag(*peer).c_str(), config_.authenticateSeconds, peer->address.c_str(),
               unauthenticated_.Unlogged());
    }
    // Nothing it sent is waiting for it, and a flood's connections go by the hundred:
    // freed now rather than each kept through a graceful disconnect.
    if (metrics_) metrics_->ConnectionEnded(RoleIndex(peer->role), EndOf(reason::Idle));
    // Closing and then, through Forget, Gone: the role sees the same sequence as for a peer ended
    // by Close.
    HandlersOf(*peer).Closing(*peer);
    // Cleared before the disconnect because the Peer is destroyed two lines on. ENet raises no
    // event for an immediate disconnect, so Forget must be called here.
    peer->enet->data = nullptr;
    enet_peer_disconnect_now(peer->enet, reason::Idle);
    Forget(*peer);
  }
}

// At most one line a second per port, however hard a flood hits it.
void RelayServer::LogDatagramRefusals() {
  for (int role = 0; role < kRoles; ++role) {
    if (!hosts_[role]) continue;
    // Taking the figures also starts them afresh, so they must reach both the metrics and the log
    // from this one copy.
    const DatagramRefusals refused = TakeDatagramRefusals(hosts_[role]->get());
    if (!refused.Any()) continue;
    if (metrics_) {
      const int port = role;
      metrics_->DatagramsRefused(port, DatagramRefusal::Malformed, refused.malformed);
      metrics_->DatagramsRefused(port, DatagramRefusal::PendingLimit, refused.overPendingLimit);
      metrics_->DatagramsRefused(port, DatagramRefusal::PendingTimeout, refused.pendingTimedOut);
      metrics_->DatagramsRefused(port, DatagramRefusal::AnswerWithheld, refused.answersWithheld);
      metrics_->DatagramsRefused(port, DatagramRefusal::NoCookie, refused.unechoed);
      metrics_->DatagramsRefused(port, DatagramRefusal::ConnectionsPerAddress, refused.overHeldLimit);
    }
    RelayLog(LogKind::Error, "datagrams_refused", {{"role", kRoleNames[role]}},
             "%s port refused %llu malformed datagram(s) (last: %s), took %llu connect(s) over %zu pending per "
             "address or the port's in place of the oldest, dropped %llu connect(s) pending over %lld ms, withheld %llu answer(s) to unanswering "
             "addresses, refused %llu handshake datagram(s) without their cookie, %llu connect(s) from addresses "
             "holding their %zu connections; last from %s",
             kRoleNames[role], static_cast<unsigned long long>(refused.malformed),
             DatagramFaultText(refused.lastFault),
             static_cast<unsigned long long>(refused.overPendingLimit), config_.pendingConnects.perAddress,
             static_cast<unsigned long long>(refused.pendingTimedOut),
             static_cast<long long>(config_.pendingConnects.timeoutMs),
             static_cast<unsigned long long>(refused.answersWithheld),
             static_cast<unsigned long long>(refused.unechoed), static_cast<unsigned long long>(refused.overHeldLimit),
             config_.pendingConnects.heldPerAddress, refused.lastSource.c_str());
  }
}

// Asks each peer to disconnect and serves the hosts until the peers are gone or 300 ms have
// passed. Peers leave peers_ through OnDisconnect, not in the first loop, which must not erase.
void RelayServer::Shutdown() {
  RelayLog(LogKind::Notice, "stopping", "stopping: closing %zu connection(s)", peers_.size());
  for (auto& [id, peer] : peers_) {
    // Peers already closing had their end counted by Close.
    if (metrics_ && !peer->closing) metrics_->ConnectionEnded(RoleIndex(peer->role), ConnectionEnd::Shutdown);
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
    // With no sets to watch this is just a pause of up to 10 ms between tries.
    enet_socketset_select(any, nullptr, nullptr, 10);
  }
  RelayLog(LogKind::Notice, "stopped", "stopped");
}

// Sends a response unless the peer is being dropped for not reading; then the answer is discarded
// without notice to the caller.
void RelayServer::Answer(Peer& peer, uint8_t operation, int16_t returnCode, const std::string& debug, Table params) {
  Message message;
  message.kind = MessageKind::Response;
  message.code = operation;
  message.returnCode = returnCode;
  message.debugMessage = debug;
  message.parameters = std::move(params);
  if (Reading(peer)) orv::transport::SendMessage(peer.enet, message);
}

// Starts a graceful close: what is queued is still delivered, then the reason. The Peer stays in
// peers_ until the disconnect event, so the reference remains usable after this returns.
void RelayServer::Close(Peer& peer, uint32_t why, const std::string& text) {
  RelayLog(LogKind::Error, "closed", {{"peer", Tag(peer)}, {"reason", ConnectionEndName(EndOf(why))}}, "%s closed: %s",
           Tag(peer).c_str(), text.c_str());
  // Tested before closing is set, so a second Close on the same peer does not count its end twice.
  if (metrics_ && !peer.closing) metrics_->ConnectionEnded(RoleIndex(peer.role), EndOf(why));
  peer.closing = true;
  HandlersOf(peer).Closing(peer);
  enet_peer_disconnect(peer.enet, why);
}

// Null for a connection that is gone, which a caller holding an old id must expect.
Peer* RelayServer::Find(ConnectionId id) {
  const auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : it->second.get();
}

// Includes peers that are closing. The pointers last until the peer is forgotten, so do not keep
// them across rounds.
std::vector<Peer*> RelayServer::PeersOf(Role role) {
  std::vector<Peer*> found;
  for (auto& [id, peer] : peers_) {
    if (peer->role == role) found.push_back(peer.get());
  }
  return found;
}

// The name of a peer in log lines: its role and id in brackets, ending in "#12]" for id 12.
std::string RelayServer::Tag(const Peer& peer) const {
  return std::string("[") + kRoleNames[RoleIndex(peer.role)] + " #" + std::to_string(peer.id) + "]";
}

}  // namespace orv::relay_server
