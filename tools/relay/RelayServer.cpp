/*
 * Runs three ENet hosts, one each for the name, master and game roles, in one loop, and relays
 * events between the players of a room. A client authenticates on each connection: the name host
 * answers with the master's address, the master reserves a room and answers with the game address,
 * and the game host admits the connection to the room. Run waits, serves hosts, sweeps and
 * flushes; ServiceHost turns ENet events into connect, receive and disconnect handling. peers_
 * owns the Peer objects, while ENet's data pointers and the roomMates lists point at them, so
 * during the loop a peer is freed only in OnDisconnect, after it has left its room. Open must
 * succeed before Run, which uses all three hosts unchecked.
 */
#include "tools/relay/RelayServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/wire/RelayProtocol.h"
#include "tools/relay/DatagramBatching.h"
#include "tools/relay/EventAdmission.h"
#include "tools/relay/EventForwarding.h"
#include "tools/relay/RelayLog.h"

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
using orv::wire::Value;
using orv::wire::ValueType;
namespace op = orv::relay::op;
namespace key = orv::relay::key;
namespace rc = orv::relay::rc;
namespace reason = orv::relay::reason;

namespace {

// The refusal texts in MasterJoinOrCreate and GameJoinOrCreate spell this number out, so change
// them together.
constexpr size_t kMaxRoomNameBytes = 64;
// Serves both as the longest wait for input and as the interval after which a host without input
// is served again.
constexpr int kSelectWaitMs = 5;
constexpr auto kShortestRound = std::chrono::microseconds(1000);
constexpr int kFloodFactor = 10;
// Indexed by the integer value of Role, in the same order as the ports in Open and as hosts_.
constexpr const char* kRoleNames[] = {"name", "master", "game"};

// Returns null both for an absent key and for a value of another type, so callers treat the two
// alike. The pointer leads into the table and is good only while that table lives unchanged.
const std::string* StringParam(const Table& params, uint8_t k) {
  const auto it = params.find(k);
  if (it == params.end() || it->second.Type() != ValueType::String) return nullptr;
  return &it->second.Text();
}

// Room names go into the log, so control characters (a forged log line) are refused.
bool IsValidRoomName(const std::string* name) {
  // The limit counts bytes, not characters: a name of three-byte UTF-8 characters may hold 21 of
  // them (63 bytes), not 64.
  if (name == nullptr || name->empty() || name->size() > kMaxRoomNameBytes) return false;
  return std::none_of(name->begin(), name->end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
    // character; the cast keeps non-ASCII names valid.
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
  // An out-of-range number is replaced rather than refused: 1 stays 1, while 0 or 5 gives 2.
  return value >= 1 && value <= 2 ? value : 2;
}

const char* ReturnCodeText(int16_t code) {
  switch (code) {
    case rc::NotAllowedHere: return "operation not allowed here";
    case rc::InvalidParameters: return "missing or invalid parameters";
    case rc::NoSuchRoom: return "no such room";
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
      newRooms_(config.newRoomsPerSecond, config.newRoomsPerSecond, Now()) {}

RelayServer::~RelayServer() = default;

// The steady clock does not jump when the system time is set, so limits and time-outs hold. Its
// origin is arbitrary; only differences between two readings mean anything.
int64_t RelayServer::Now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Opens the hosts in Role order and stops at the first failure. Hosts opened before it stay in
// hosts_ until the server is destroyed, and Run must not be called then.
bool RelayServer::Open() {
  const uint16_t ports[kRoles] = {config_.namePort, config_.masterPort, config_.gamePort};
  const size_t slots = RelaySlotsPerRole(config_);
  for (int role = 0; role < kRoles; ++role) {
    hosts_[role] = orv::transport::EnetHost::Listen(config_.bindHost, ports[role], slots, config_.maxMessageBytes);
    if (!hosts_[role]) {
      RelayLog(LogKind::Error, "cannot open the %s port %s:%u (address unknown or port in use)", kRoleNames[role],
               config_.bindHost.empty() ? "*" : config_.bindHost.c_str(), ports[role]);
      return false;
    }
  }
  for (const auto& host : hosts_) {
    // The checks of incoming datagrams live in the batched receive path.
    if (!orv::transport::EnableDatagramBatching(host->get()) ||
        !orv::transport::GuardDatagrams(host->get(), config_.pendingConnects)) {
      RelayLog(LogKind::Error, "cannot check incoming datagrams: ENet's socket functions are not this program's");
      return false;
    }
    orv::transport::SetSocketBuffers(host->get(), kRelaySocketBufferBytes);
  }
  // config_ takes over the ports the hosts report, because Authenticate and MasterJoinOrCreate
  // build the addresses sent to clients from it.
  config_.masterPort = hosts_[1]->Port();
  config_.gamePort = hosts_[2]->Port();
  const std::string bind = config_.bindHost.empty() ? "*" : config_.bindHost;
  RelayLog(LogKind::Notice,
           "listening name=%s:%u master=%s:%u game=%s:%u, clients sent to %s; app version %s, %zu region(s)",
           bind.c_str(), hosts_[0]->Port(), bind.c_str(), config_.masterPort, bind.c_str(), config_.gamePort,
           config_.publicHost.c_str(), config_.applicationVersion.c_str(), config_.regions.size());
  return true;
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
    // Taken after the sleep, so lateness is not carried over: a round that took 4 ms makes the
    // next sleep return at once, and no burst of short rounds follows to catch up.
    roundStart = std::chrono::steady_clock::now();
    ENetSocketSet readable;
    WaitForInput(readable, kSelectWaitMs);
    // Measured from after the wait, so that sleeping and waiting do not count as load.
    const auto workStart = std::chrono::steady_clock::now();
    const int64_t now = Now();
    const bool sweep = now >= nextSweep;
    bool serviced[kRoles] = {false, false, false};
    // Every ENet call walks all of a host's peer slots, so a host is only served when it
    // has input or its resends, pings and time-outs are due.
    for (int role = 0; role < kRoles; ++role) {
      // Datagrams already read from the socket in a batch no longer make it readable, so the
      // buffer has to be asked as well; otherwise they would lie there until the timer is due.
      ENetHost* host = hosts_[role]->get();
      if (!ENET_SOCKETSET_CHECK(readable, host->socket) && !orv::transport::HasBufferedDatagrams(host) &&
          now < nextTimers[role]) {
        continue;
      }
      ServiceHost(static_cast<Role>(role));
      // A host served at 1000 without further input is skipped until 1005.
      nextTimers[role] = now + kSelectWaitMs;
      serviced[role] = true;
    }
    // Sweeping follows the servicing, so a message read in this round renews lastHeardAt before
    // idle rooms are judged.
    if (sweep) {
      Sweep(now);
      LogDatagramRefusals();
      nextSweep = now + 1000;
    }
    // A sweep may queue answers and disconnects on a host that was not served in this round, hence
    // the flush of all three then.
    for (int role = 0; role < kRoles; ++role) {
      if (serviced[role] || sweep) Flush(hosts_[role]->get());
    }
    const auto workEnd = std::chrono::steady_clock::now();
    using std::chrono::microseconds, std::chrono::duration_cast;
    // Feeds the busy share that LogRoomRefusal prints.
    load_.AddRound(duration_cast<microseconds>(workEnd.time_since_epoch()).count(),
                   duration_cast<microseconds>(workEnd - workStart).count());
  }
  Shutdown();
}

// On return the set holds just the sockets that have input; Run tests each host against it.
void RelayServer::WaitForInput(ENetSocketSet& readable, int timeoutMs) {
  ENET_SOCKETSET_EMPTY(readable);
  ENetSocket highest = 0;
  bool buffered = false;
  for (const auto& host : hosts_) {
    ENET_SOCKETSET_ADD(readable, host->get()->socket);
    highest = std::max(highest, host->get()->socket);
    buffered = buffered || orv::transport::HasBufferedDatagrams(host->get());
  }
  // With datagrams already buffered the select only polls. Waiting could cost them up to the full
  // timeout, since they no longer wake it.
  enet_socketset_select(highest, &readable, nullptr, buffered ? 0 : timeoutMs);
}

// The order matters: ENet first writes out its queued packets, then the datagrams gathered by the
// batching are sent. Without the second call they would stay behind.
void RelayServer::Flush(ENetHost* host) {
  enet_host_flush(host);
  orv::transport::FlushDatagrams(host);
}

// Only the first call does network work; enet_host_check_events hands out what that call already
// queued. A negative result, ENet's error, ends the loop just as zero does.
void RelayServer::ServiceHost(Role role) {
  ENetHost* host = hosts_[static_cast<int>(role)]->get();
  ENetEvent event;
  // One round of ENet's input and output, then every event it produced.
  int result = enet_host_service(host, &event, 0);
  while (result > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        OnConnect(role, event.peer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        OnDisconnect(event.peer, event.data);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        // The data pointer is null when no Peer belongs to the slot. The packet is ours either way
        // and is destroyed after OnReceive, which works on its bytes in place.
        if (event.peer->data != nullptr) OnReceive(*static_cast<Peer*>(event.peer->data), *event.packet);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_NONE:
        break;
    }
    result = enet_host_check_events(host, &event);
  }
  CloseDatagramOffenders(host);
}

void RelayServer::CloseDatagramOffenders(ENetHost* host) {
  for (const orv::transport::DatagramOffender& offender : orv::transport::TakeDatagramOffenders(host)) {
    Peer* peer = static_cast<Peer*>(offender.peer->data);
    // A closing peer has been logged and taken out of its room already; closing it again would
    // repeat both.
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
  // Peers live on the heap, so the raw pointers kept by ENet and in roomMates stay good while
  // peers_ changes. Setting lastRefusalLogged a second back lets the very first refused event be
  // logged.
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
  // The check comes after registration, so a surplus connection takes the ordinary Close path,
  // learns the reason, and is counted down again by OnDisconnect. With a limit of 100, the 101st
  // is closed.
  if (count > config_.maxPeersPerRole) Close(p, reason::ServerFull, "connection limit reached");
}

void RelayServer::OnDisconnect(ENetPeer* enet, uint32_t data) {
  Peer* peer = static_cast<Peer*>(enet->data);
  // ENet reuses the slot for a later connection, which must not find the old Peer here.
  enet->data = nullptr;
  if (peer == nullptr) return;
  // Close or Shutdown has already logged the end of a closing peer.
  if (!peer->closing) {
    RelayLog(LogKind::Info, "%s %s", Tag(*peer).c_str(), data == reason::ClientLeaving ? "disconnected" : "timed out");
  }
  // Must come before the erase: the room mates' lists still point at this peer until Vacate has
  // them rebuilt. After a Close this is a second call, which finds no room left to leave.
  if (peer->role == Role::Game) Vacate(*peer);
  --peersPerRole_[static_cast<int>(peer->role)];
  peers_.erase(peer->id);
}

void RelayServer::OnReceive(Peer& peer, const ENetPacket& packet) {
  // A closed peer stays in peers_ until ENet reports the disconnect; whatever arrives meanwhile is
  // ignored.
  if (peer.closing) return;
  const orv::wire::DecodeLimits limits{config_.maxMessageBytes, 8};
  // Checks the message without building tables and leaves its layout in view_, which RaiseEvent
  // relies on for these same bytes.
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
  // Comes before decoding, so a request over the limit does not cost a table build. Events raised
  // before authentication, or on the name and master hosts, are counted here too and then answered
  // with NotAllowedHere.
  if (!AdmitRequest(peer, view_.code, Now())) return;
  Message message;
  orv::wire::Decode(packet.data, packet.dataLength, message, limits);
  const uint8_t code = message.code;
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

// Refused requests still renew lastHeardAt. Only RefuseAndTell logs and answers; plain refusals
// stay silent, so a client over its limit does not draw one answer per request.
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

// Returns null when a new room may be opened, otherwise a fixed text for the answer; the refusal
// is logged here, so callers need not do it. roomsOpened only grows during a connection, whereas
// RoomsOwnedBy asks the room table. The new-room rate is shared by all clients and asked last, so
// requests refused for another reason never reach it.
const char* RelayServer::NewRoomRefusal(Peer& peer, const std::string& room, int64_t now) {
  const char* why = nullptr;
  if (peer.roomsOpened >= config_.roomsPerConnection) {
    why = "this connection opened as many rooms as it may";
  } else if (rooms_.RoomsOwnedBy(peer.host) >= static_cast<size_t>(config_.roomsPerAddress)) {
    why = "this address holds as many rooms as it may";
  } else if (!TakesNewRooms(Load(), config_.maxBusyPercent)) {
    why = "near capacity: the rooms open keep their latency";
  } else if (!newRooms_.Allow(now)) {
    why = "new rooms arriving faster than the server opens them";
  }
  if (why != nullptr) LogRoomRefusal(peer, room, why, now);
  return why;
}

// One limit for the whole server, not per peer. After a line at 5000 ms, refusals at 5200 and 5700
// are only counted, and one at 6100 is printed with "2 more refused".
void RelayServer::LogRoomRefusal(const Peer& peer, const std::string& room, const char* why, int64_t now) {
  if (now - lastRoomRefusalLogged_ >= 1000) {
    RelayLog(LogKind::Error, "%s refused room %s: %s (busy %.0f%%, %zu rooms; %d more refused since the last line)",
             Tag(peer).c_str(), room.c_str(), why, load_.BusyFraction() * 100, rooms_.RoomCount(),
             roomRefusalsUnlogged_);
    lastRoomRefusalLogged_ = now;
    roomRefusalsUnlogged_ = 0;
  } else {
    ++roomRefusalsUnlogged_;
  }
}

// The first failed check decides the code. A refused client stays connected and may try again
// within its request limit.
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
  // Only the name host sends an address; the master gives the game address later, with the room.
  if (peer.role == Role::Name) {
    answer[key::Address] = Value::String(config_.publicHost + ":" + std::to_string(config_.masterPort));
  }
  Answer(peer, op::Authenticate, rc::Ok, "", std::move(answer));
}

// Only reserves a place in the room table. The client enters the room when it repeats the
// operation on the game host, and Sweep removes rooms whose players never arrive.
void RelayServer::MasterJoinOrCreate(Peer& peer, uint8_t operation, const Table& params) {
  const std::string* room = StringParam(params, key::RoomName);
  if (!IsValidRoomName(room)) {
    Answer(peer, operation, rc::InvalidParameters, "room name missing, over 64 bytes or with control characters");
    return;
  }
  const int64_t now = Now();
  // Creating a name already in use skips the new-room limits and goes straight to the room table,
  // whose code the client then gets.
  if (operation == op::CreateRoom && !rooms_.Exists(*room)) {
    if (const char* why = NewRoomRefusal(peer, *room, now)) {
      Answer(peer, operation, rc::ServerFull, why);
      return;
    }
    // Counted before the reservation, so the attempt uses up one of the connection's rooms even if
    // ReserveCreate then refuses it.
    ++peer.roomsOpened;
  }
  const int16_t code = operation == op::JoinRoom ? rooms_.ReserveJoin(*room, now)
                                                 : rooms_.ReserveCreate(*room, MaxPlayersParam(params), now, peer.host);
  if (code != rc::Ok) {
    if (code == rc::ServerFull) LogRoomRefusal(peer, *room, "room limit reached", now);
    Answer(peer, operation, code, ReturnCodeText(code));
    return;
  }
  if (operation == op::CreateRoom) RelayLog(LogKind::Info, "room %s created by %s", room->c_str(), Tag(peer).c_str());
  Table answer;
  answer[key::Address] = Value::String(config_.publicHost + ":" + std::to_string(config_.gamePort));
  answer[key::RoomName] = Value::String(*room);
  Answer(peer, operation, rc::Ok, "", std::move(answer));
}

// Has three outcomes: held, with no answer yet; refused, with nobody admitted; or admitted,
// possibly together with peers that were waiting, which Deliver answers.
void RelayServer::GameJoinOrCreate(Peer& peer, uint8_t operation, const Table& params) {
  const std::string* room = StringParam(params, key::RoomName);
  if (!IsValidRoomName(room)) {
    Answer(peer, operation, rc::InvalidParameters, "room name missing, over 64 bytes or with control characters");
    return;
  }
  const int64_t now = Now();
  // A room the master reserved was admitted there; only a room made here is checked here.
  if (operation == op::CreateRoom && !rooms_.Exists(*room)) {
    if (const char* why = NewRoomRefusal(peer, *room, now)) {
      Answer(peer, operation, rc::ServerFull, why);
      return;
    }
    ++peer.roomsOpened;
  }
  const GameEntryResult result = operation == op::JoinRoom
                                     ? rooms_.Join(*room, peer.id)
                                     : rooms_.Create(*room, MaxPlayersParam(params), peer.id, now, peer.host);
  // The join came before the room's creator. It is answered later, by Deliver once the creator
  // enters or by Sweep when the reservation runs out.
  if (result.held) {
    peer.held = true;
    RelayLog(LogKind::Info, "%s waits for the creator of %s", Tag(peer).c_str(), room->c_str());
    return;
  }
  if (result.admitted.empty()) {
    if (result.returnCode == rc::ServerFull) LogRoomRefusal(peer, *room, "room limit reached", now);
    Answer(peer, operation, result.returnCode, ReturnCodeText(result.returnCode));
    return;
  }
  Deliver(result);
}

// Answers each admitted connection with its own operation, not that of the request being handled,
// since a held peer is still waiting on its earlier join.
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
    Message joined;
    joined.kind = MessageKind::Event;
    joined.code = orv::relay::event::PlayerJoined;
    joined.parameters[key::ActorNumber] = Value::Int32(admission.actorNumber);
    for (ConnectionId id : admission.notify) {
      // RaiseEvent sends only to the cached roomMates, so the lists must be rebuilt whenever
      // somebody enters.
      RefreshRoomMates(id);
      if (Peer* other = Find(id)) orv::transport::SendMessage(other->enet, joined);
    }
  }
}

// Expects view_ to describe exactly these bytes, as OnReceive has just arranged. Events have their
// own throttle, apart from that for requests, and dropped ones still count as being heard from.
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
  // The sender's number comes from the server's own record of the peer, so it always matches the
  // one given out by Deliver.
  WriteForwardedEvent(view_, bytes, peer.actor, packet->data);
  // All recipients share one packet, which ENet counts by reference and frees after the last use.
  for (Peer* other : peer.roomMates) enet_peer_send(other->enet, 0, packet);
  // A send that fails takes no reference. A player alone in the room, or sends that all fail,
  // leave the count at 0 and the packet ours to free; with one successful send it is 1 and belongs
  // to ENet.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

// The log line is limited to one a second per peer, but every refused event is answered.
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

// Leave changes the room table first, so the lists TellLeft rebuilds no longer contain this peer.
// It also serves peers that are only held.
void RelayServer::Vacate(Peer& peer) {
  TellLeft(rooms_.Leave(peer.id));
  peer.roomMates.clear();
}

// Rebuilds the cached pointers from the room table. It has to run for those who remain before a
// departed Peer is freed, or their next event would go through a dangling pointer.
void RelayServer::RefreshRoomMates(ConnectionId id) {
  Peer* peer = Find(id);
  if (peer == nullptr) return;
  peer->roomMates.clear();
  for (ConnectionId other : rooms_.Others(id)) {
    if (Peer* mate = Find(other)) peer->roomMates.push_back(mate);
  }
}

// An empty room name means the connection had no room. A peer that was merely held has no player
// number to announce, so PlayerLeft goes out only if it was in the room.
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
      if (Peer* other = Find(id)) orv::transport::SendMessage(other->enet, message);
    }
  }
  if (left.roomRemoved) RelayLog(LogKind::Info, "room %s removed", left.room.c_str());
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
  }
  const int64_t idleMs = config_.idleSeconds * 1000LL;
  std::vector<Peer*> idle;
  for (auto& [id, peer] : peers_) {
    // The time runs from connecting, so requests sent outside a room do not extend it.
    if (!peer->closing && !peer->inRoom && !peer->held && nowMs - peer->connectedAt > idleMs) idle.push_back(peer.get());
  }
  for (Peer* peer : idle) Close(*peer, reason::Idle, "idle outside a room");
  CloseIdleRooms(nowMs);
}

void RelayServer::CloseIdleRooms(int64_t nowMs) {
  const int64_t idleMs = config_.roomIdleSeconds * 1000LL;
  auto quiet = [&](const Peer& peer) { return nowMs - peer.lastHeardAt > idleMs; };
  std::vector<Peer*> idle;
  for (auto& [id, peer] : peers_) {
    if (peer->closing || !peer->inRoom || !quiet(*peer)) continue;
    // A room counts as idle only when all its players are quiet. With a limit of 300 s, a player
    // silent for 400 s stays while the mate spoke 10 s ago; once both pass 300 s, both are closed.
    // For a lone player the list is empty and their own silence decides.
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
    const orv::transport::DatagramRefusals refused = orv::transport::TakeDatagramRefusals(hosts_[role]->get());
    if (!refused.Any()) continue;
    RelayLog(LogKind::Error,
             "%s port refused %llu malformed datagram(s) (last: %s), %llu connect(s) over %zu pending per "
             "address, dropped %llu connect(s) pending over %lld ms, withheld %llu answer(s) to unanswering "
             "addresses; last from %s",
             kRoleNames[role], static_cast<unsigned long long>(refused.malformed),
             orv::transport::DatagramFaultText(refused.lastFault),
             static_cast<unsigned long long>(refused.overPendingLimit), config_.pendingConnects.perAddress,
             static_cast<unsigned long long>(refused.pendingTimedOut),
             static_cast<long long>(config_.pendingConnects.timeoutMs),
             static_cast<unsigned long long>(refused.answersWithheld), refused.lastSource.c_str());
  }
}

// Marks every peer as closing first, so that OnDisconnect does not log it as timed out. The loop
// ends early once all disconnects are confirmed and the peers erased, or after 300 ms.
void RelayServer::Shutdown() {
  RelayLog(LogKind::Notice, "stopping: closing %zu connection(s)", peers_.size());
  for (auto& [id, peer] : peers_) {
    peer->closing = true;
    enet_peer_disconnect(peer->enet, reason::ServerShutdown);
  }
  // Give the disconnects a moment to reach the clients, so they learn why at once.
  const int64_t deadline = Now() + 300;
  while (!peers_.empty() && Now() < deadline) {
    for (int role = 0; role < kRoles; ++role) {
      ServiceHost(static_cast<Role>(role));
      Flush(hosts_[role]->get());
    }
    // Without socket sets this is just a 10 ms pause, giving about 30 rounds at most.
    enet_socketset_select(hosts_[0]->get()->socket, nullptr, nullptr, 10);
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
  orv::transport::SendMessage(peer.enet, message);
}

// Does not free the peer, so the caller's reference stays good. The room is vacated at once, so
// the mates need not wait for ENet to confirm; the entry goes when OnDisconnect runs. The reason
// travels as the disconnect data.
void RelayServer::Close(Peer& peer, uint32_t why, const std::string& text) {
  RelayLog(LogKind::Error, "%s closed: %s", Tag(peer).c_str(), text.c_str());
  peer.closing = true;
  if (peer.role == Role::Game) Vacate(peer);
  peer.inRoom = peer.held = false;
  enet_peer_disconnect(peer.enet, why);
}

// Returns null for an id whose connection has gone; callers skip those.
RelayServer::Peer* RelayServer::Find(ConnectionId id) {
  const auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : it->second.get();
}

// Gives, for example, "[game #17]".
std::string RelayServer::Tag(const Peer& peer) const {
  return std::string("[") + kRoleNames[static_cast<int>(peer.role)] + " #" + std::to_string(peer.id) + "]";
}
