/*
 * Runs the game server's side of the relay: it lets players with a ticket into rooms, passes their
 * events to the others there and keeps the master informed. Requests arrive through the operation
 * table. rooms_ decides who is in which room, and its results go through Deliver on entry and
 * TellLeft on departure, which update the peers, tell the other players and send the master a
 * notice. Each peer caches its room mates as plain pointers, so these lists must be refreshed
 * whenever membership changes. DrawServerId must succeed before players are served, because entry
 * and sweeping use the gate it creates.
 */
#include "servers/relay/roles/GameServerRole.h"

#include <algorithm>
#include <utility>

#include "net/transport/EnetHost.h"
#include "net/wire/RelayProtocol.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/master/RelaySecret.h"
#include "servers/relay/roles/MasterRole.h"
#include "servers/relay/roles/RequestChecks.h"
#include "servers/relay/rooms/EventAdmission.h"
#include "servers/relay/rooms/EventForwarding.h"

namespace orv::relay_server {

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;
namespace reason = orv::wire::relay::reason;
namespace to_master = orv::relay_server::to_master;

namespace {

constexpr size_t kServerIdBytes = 8;

}  // namespace

// Joining and creating share one handler, which tells them apart by the request's code.
constexpr Operation<GameServerRole, GamePeer> GameServerRole::kOperations[] = {
    {op::Authenticate, Access::Anyone, &GameServerRole::Authenticate},
    {op::RaiseEvent, Access::Event, &GameServerRole::RaiseEvent},
    {op::JoinRoom, Access::Authenticated, &GameServerRole::JoinOrCreate},
    {op::CreateRoom, Access::Authenticated, &GameServerRole::JoinOrCreate},
    {op::Leave, Access::Authenticated, &GameServerRole::Leave},
};

std::span<const Operation<GameServerRole, GamePeer>> GameServerRole::Operations() {
  // Checked at compile time, so a duplicate code stops the build instead of leaving one of two
  // handlers unreachable.
  static_assert(EachCodeOnce(kOperations), "two lines of the table share an operation code");
  return kOperations;
}

// Members are initialised in the order the class declares them, so server_ must stay declared
// before config_, and config_ before rooms_. The LL makes the change from seconds to milliseconds
// a 64-bit product.
GameServerRole::GameServerRole(RelayServer& server)
    : server_(server),
      config_(server.Config()),
      rooms_(config_.maxRooms, config_.reservationSeconds * 1000LL) {}

// Makes the id and the ticket gate bound to it. JoinOrCreate and Sweep use gate_ without a null
// check, and Started hands the id to the master link, so this has to come before them.
bool GameServerRole::DrawServerId() {
  serverId_ = RandomHex(kServerIdBytes);
  if (serverId_.empty()) {
    RelayLog(LogKind::Error, "start_failed", "cannot draw a random server id");
    return false;
  }
  gate_ = std::make_unique<TicketGate>(server_.Key(), serverId_);
  return true;
}

// A master in the same process is called directly and needs no link. sameProcessMaster_ must
// therefore be set before this runs, or a connection to the configured address is made as well.
void GameServerRole::Started() {
  if (sameProcessMaster_ == nullptr) {
    masterLink_ = std::make_unique<MasterLink>(config_.masterAddress, server_.Key(), serverId_);
  }
}

std::string GameServerRole::StartNote() const {
  if (!masterLink_) return {};
  return ", game server " + serverId_ + " reporting to " + config_.masterAddress;
}

// The peers this role makes are GamePeers, which the static_casts from Peer in the other methods
// rely on. Events get a throttle of their own beside the one for requests.
std::unique_ptr<Peer> GameServerRole::NewPeer(RequestThrottle requests, int64_t nowMs) {
  auto peer = std::make_unique<GamePeer>(
      requests, RequestThrottle(config_.eventsPerSecond, config_.eventBurst, kFloodFactor, nowMs));
  // Set a second back, so that the first refusal is logged even if it comes at once: the log waits
  // for 1000 ms since the last one.
  peer->lastRefusalLogged = nowMs - 1000;
  return peer;
}

// A player waiting for a room's creator counts as settled, though it is not in the room yet.
bool GameServerRole::Settled(const Peer& peer) const {
  const auto& player = static_cast<const GamePeer&>(peer);
  return player.inRoom || player.held;
}

// Vacate leaves the flags alone, so they are cleared here; otherwise RaiseEvent and CloseIdleRooms
// would still take the closing peer for a player in a room.
void GameServerRole::Closing(Peer& peer) {
  auto& player = static_cast<GamePeer&>(peer);
  Vacate(player);
  player.inRoom = player.held = false;
}

void GameServerRole::Gone(Peer& peer) { Vacate(static_cast<GamePeer&>(peer)); }

void GameServerRole::Round(int64_t nowMs) {
  // Both are passed as functions, so the report and the list of room names are built only when the
  // link calls for them, from the state at that moment.
  if (masterLink_) {
    masterLink_->Service(nowMs, RelayServer::NowSeconds(), [this] { return OwnReport(); },
                         [this] { return rooms_.Names(); });
  }
}

void GameServerRole::AddRooms(LoadReport& load) const {
  load.rooms = rooms_.RoomCount();
  // Rooms not yet full will still add load, and those that just filled up do not show in the
  // measured load yet. With 10 rooms, 7 of them full and 2 started recently, this gives 10 - 7 + 2
  // = 5.
  load.unseenRooms = rooms_.RoomCount() - rooms_.FullRooms() + projection_.RecentlyStarted();
  load.roomCost = projection_.RoomCost();
}

void GameServerRole::AddRoomFigures(RoomFigures& rooms) const {
  // Added to what rooms already holds, not assigned, so figures put there before are kept.
  rooms.waiting += rooms_.RoomCount() - rooms_.FullRooms();
  rooms.playing += rooms_.FullRooms();
}

// From here on Round does nothing, and TellMaster drops its notices, as a role with a link has no
// master in its own process. With a master in the same process there is no link to reset, and
// notices go on.
void GameServerRole::Draining() {
  // Its master forgets it at once and places no more rooms here.
  masterLink_.reset();
}

void GameServerRole::LoadWindowClosed() {
  const LoadMeter& meter = server_.Meter();
  if (projection_.WindowClosed(meter.BusyFraction(), rooms_.FullRooms())) {
    RelayLog(LogKind::Info, "room_cost", "a playing room costs about %.3f%% of the time (busy %.0f%%, %zu rooms full)",
             projection_.RoomCost() * 100, meter.BusyFraction() * 100, rooms_.FullRooms());
  }
}

// Turns the load into the whole numbers of the wire, cutting off fractions: a busyFraction of
// 0.4567 becomes 456 permille, and a roomCost of 0.0123456 becomes 12345 millionths. The wait is
// capped because ReadReport refuses a report with a longer one, which would cost the master all
// the other figures too. A publicGamePort of 0 means players reach the server on gamePort itself.
to_master::ServerReport GameServerRole::OwnReport() const {
  const LoadReport load = server_.Load();
  return {.serverId = serverId_,
          .address = config_.publicHost + ":" +
                     std::to_string(config_.publicGamePort != 0 ? config_.publicGamePort : config_.gamePort),
          .busyPermille = static_cast<int>(load.busyFraction * 1000),
          .rooms = static_cast<int>(load.rooms),
          .players = server_.Connections(Role::Game),
          .unseenRooms = static_cast<int>(load.unseenRooms),
          .roomCostPpm = static_cast<int>(load.roomCost * 1e6),
          .waitUs = static_cast<int>(std::min<int64_t>(load.waitUs, to_master::kMaxReportedWaitUs))};
}

void GameServerRole::Authenticate(GamePeer& peer, const Request& request) {
  server_.Authenticate(peer, request.message.parameters, {});
}

// Describes the room as it stands now, so call it after rooms_ has changed: a room that rooms_ no
// longer knows is reported as ended. admittedPlayer is empty unless somebody just came in.
void GameServerRole::TellMaster(const std::string& room, const std::string& admittedPlayer) {
  const RoomStatus status = rooms_.Status(room);
  const to_master::RoomNotice notice{.serverId = serverId_,
                                  .room = room,
                                  .players = status.players,
                                  .closed = status.closed,
                                  .ended = !status.exists,
                                  .admittedPlayer = admittedPlayer};
  if (masterLink_) {
    masterLink_->Tell(notice, RelayServer::NowSeconds());
  } else if (sameProcessMaster_ != nullptr) {
    sameProcessMaster_->TakeNotice(notice);
  }
}

// Takes a player from ticket to room. Name and ticket are checked first, then, for a new room
// only, whether the server can carry another one. rooms_ then gives one of three results: the
// player is held until the creator comes, is refused, or is admitted, perhaps together with others
// who were waiting.
void GameServerRole::JoinOrCreate(GamePeer& peer, const Request& request) {
  const uint8_t operation = request.code;
  const Table& params = request.message.parameters;
  const std::string* room = StringParam(params, key::RoomName);
  if (!IsValidRoomName(room)) {
    server_.Answer(peer, operation, rc::InvalidParameters,
                   "room name missing, over 64 bytes or with control characters");
    return;
  }
  const std::string* ticketText = StringParam(params, key::Ticket);
  ReservationTicket ticket;
  // A missing ticket goes in as empty text, so that the gate's verdict covers it and there is one
  // path for refusals.
  const TicketVerdict verdict = gate_->Admit(ticketText == nullptr ? std::string_view() : *ticketText, operation,
                                             *room, RelayServer::NowSeconds(), ticket);
  const int64_t now = RelayServer::Now();
  if (verdict != TicketVerdict::Valid) {
    // Logged at most once a second for each peer, but answered every time. RefuseEvent shares the
    // same timestamp.
    if (now - peer.lastRefusalLogged >= 1000) {
      peer.lastRefusalLogged = now;
      RelayLog(LogKind::Error, "entry_refused", {{"peer", server_.Tag(peer)}}, "%s refused entry: %s",
               server_.Tag(peer).c_str(), TicketVerdictText(verdict));
    }
    server_.Answer(peer, operation, rc::TicketRefused, TicketVerdictText(verdict));
    return;
  }
  // Kept on the peer because Deliver needs it for the master's notice, and for a held player
  // Deliver runs later, during another player's request.
  peer.player = ticket.player;
  // The master placed the room by a load up to a second old: a burst since then is turned
  // away here, so that the rooms already open keep their latency.
  const bool newRoom = !rooms_.Exists(*room);
  // newRoom is settled before anything below can add the room, so the RoomOpened metric further
  // down counts just the rooms this request opened. Players entering a room that exists skip the
  // load check, so a busy server can still fill its open rooms.
  if (newRoom) {
    const LoadReport load = server_.Load();
    const RoomLimit limit = RoomLimitReached(load, config_.admission);
    // A ticket the master issued just before the drain began opens no room either.
    if (server_.Draining() || limit != RoomLimit::None) {
      server_.LogRoomRefusal(peer, *room, server_.Draining() ? RoomRefusal::Draining : RefusalOf(limit),
                             server_.Draining() ? "the server is shutting down: it takes no new rooms"
                                                : RoomLimitText(limit, server_.Meter().BusyFromAllotment()),
                             now, load);
      server_.Answer(peer, operation, rc::ServerFull, ReturnCodeText(rc::ServerFull));
      return;
    }
  }
  // A joiner may arrive before the room's creator; the room then waits for it.
  if (operation == op::JoinRoom && !rooms_.Exists(*room)) rooms_.ReserveCreate(*room, ticket.maxPlayers, now);
  // Comparing the count before and after shows whether this entry filled a room, whether it was a
  // join or a create: going from 3 to 4 means one room started playing.
  const size_t fullBefore = rooms_.FullRooms();
  const GameEntryResult result = operation == op::JoinRoom
                                     ? rooms_.Join(*room, peer.id)
                                     : rooms_.Create(*room, ticket.maxPlayers, peer.id, now);
  RelayMetrics* metrics = server_.Metrics();
  if (rooms_.FullRooms() > fullBefore) {
    projection_.RoomStarted();
    if (metrics) metrics->RoomStarted();
  }
  if (metrics && newRoom && rooms_.Exists(*room)) metrics->RoomOpened(RoleIndex(Role::Game));
  // No answer is sent yet. It comes from Deliver once the creator arrives, or from Sweep when the
  // wait runs out. The master is not told of the player until Deliver either.
  if (result.held) {
    peer.held = true;
    RelayLog(LogKind::Info, "waiting_for_creator", {{"peer", server_.Tag(peer)}, {"room", *room}},
             "%s waits for the creator of %s", server_.Tag(peer).c_str(), room->c_str());
    return;
  }
  // Nobody was admitted, so returnCode says why. ServerFull means the limit on the number of rooms
  // here; limits on load were dealt with above.
  if (result.admitted.empty()) {
    if (result.returnCode == rc::ServerFull) {
      server_.LogRoomRefusal(peer, *room, RoomRefusal::RoomLimit, "room limit reached", now, server_.Load());
    }
    server_.Answer(peer, operation, result.returnCode, ReturnCodeText(result.returnCode));
    return;
  }
  Deliver(result);
}

// Completes the entry of every player in the result, who may be the one asking or one held
// earlier. Each is therefore looked up by connection, skipped if that is gone, and answered with
// the operation it asked with itself.
void GameServerRole::Deliver(const GameEntryResult& result) {
  for (const Admission& admission : result.admitted) {
    GamePeer* peer = Find(admission.connection);
    if (peer == nullptr) continue;
    peer->inRoom = true;
    peer->held = false;
    peer->actor = admission.actorNumber;
    RelayLog(LogKind::Info, "entered_room",
             {{"peer", server_.Tag(*peer)}, {"room", admission.room}, {"player", std::to_string(admission.actorNumber)}},
             "%s entered %s as player %d", server_.Tag(*peer).c_str(), admission.room.c_str(), admission.actorNumber);
    Table answer;
    answer[key::RoomName] = Value::String(admission.room);
    answer[key::ActorNumber] = Value::Int32(admission.actorNumber);
    server_.Answer(*peer, admission.operation, rc::Ok, "", std::move(answer));
    TellMaster(admission.room, peer->player);
    Message joined;
    joined.kind = MessageKind::Event;
    joined.code = orv::wire::relay::event::PlayerJoined;
    joined.parameters[key::ActorNumber] = Value::Int32(admission.actorNumber);
    for (ConnectionId id : admission.notify) {
      // Done even for a peer that gets no event just now, because RaiseEvent forwards to roomMates
      // and would otherwise miss the newcomer.
      RefreshRoomMates(id);
      if (GamePeer* other = Find(id); other != nullptr && server_.Reading(*other)) {
        orv::transport::SendMessage(other->enet, joined);
      }
    }
  }
}

// Checks an event from the cheapest test to the dearest, then sends one shared packet to the
// sender's room mates. Forwarded events get no answer; refused ones do, except those dropped
// silently by the throttle or ended by closing the connection.
void GameServerRole::RaiseEvent(GamePeer& peer, const Request& request) {
  RelayMetrics* metrics = server_.Metrics();
  if (!peer.inRoom) {
    if (metrics) metrics->EventRefused(EventRefusal::NotInRoom);
    server_.Answer(peer, op::RaiseEvent, rc::NotAllowedHere, "not in a room");
    return;
  }
  const int64_t now = RelayServer::Now();
  // Set before the throttle, so events dropped for their rate still show that the player is there
  // and keep the room from being closed as idle.
  peer.lastHeardAt = now;
  const RequestThrottle::Verdict verdict = peer.events.Take(now);
  if (verdict != RequestThrottle::Verdict::Pass && metrics) metrics->EventRefused(EventRefusal::RateLimited);
  switch (verdict) {
    case RequestThrottle::Verdict::Pass:
      break;
    case RequestThrottle::Verdict::RefuseAndTell:
      RelayLog(LogKind::Error, "events_refused", {{"peer", server_.Tag(peer)}}, "%s over the event limit: events dropped",
               server_.Tag(peer).c_str());
      server_.Answer(peer, op::RaiseEvent, rc::RateLimited, "too many events per second");
      return;
    case RequestThrottle::Verdict::Refuse:
      return;
    case RequestThrottle::Verdict::Flood:
      server_.Close(peer, reason::Flooding, "flooding");
      return;
  }
  if (const char* why = EventCodeRefusal(request.view, request.bytes)) {
    RefuseEvent(peer, EventRefusal::InvalidCode, why, now);
    return;
  }
  // The size of the event as it will be sent on, not as it came in. The packet is created with
  // exactly this many bytes, so ForwardedEventSize and WriteForwardedEvent must agree on the
  // layout.
  const size_t size = ForwardedEventSize(request.view);
  if (const char* why = ForwardedSizeRefusal(size, config_.maxMessageBytes)) {
    RefuseEvent(peer, EventRefusal::TooLarge, why, now);
    return;
  }
  // ENet allocates the packet's bytes without filling them; they are written in place.
  ENetPacket* packet = enet_packet_create(nullptr, size, ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return;
  WriteForwardedEvent(request.view, request.bytes, peer.actor, packet->data);
  // ENet counts the references to a packet, so all mates share one copy of the bytes. The pointers
  // in roomMates are not checked here: a peer has to be vacated before it is destroyed, which
  // takes it off the lists of those who remain.
  for (GamePeer* other : peer.roomMates) {
    if (server_.Reading(*other)) enet_peer_send(other->enet, 0, packet);
  }
  // Zero means no send took the packet, for instance with no mates or none being read, so it must
  // be freed here. Otherwise ENet frees it after the last use, and destroying it now would pull it
  // from under the queued sends.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  if (metrics) metrics->EventForwarded();
}

// Counts and answers every refusal but logs at most one a second per peer: after a log entry at
// 5000 ms, a refusal at 5999 is not logged and one at 6000 is.
void GameServerRole::RefuseEvent(GamePeer& peer, EventRefusal refusal, const char* why, int64_t now) {
  if (RelayMetrics* metrics = server_.Metrics()) metrics->EventRefused(refusal);
  if (now - peer.lastRefusalLogged >= 1000) {
    peer.lastRefusalLogged = now;
    RelayLog(LogKind::Error, "event_refused", {{"peer", server_.Tag(peer)}}, "%s event refused: %s",
             server_.Tag(peer).c_str(), why);
  }
  server_.Answer(peer, op::RaiseEvent, rc::InvalidParameters, why);
}

// A held player may leave too, which gives up its wait for the creator.
void GameServerRole::Leave(GamePeer& peer, const Request&) {
  if (!peer.inRoom && !peer.held) {
    server_.Answer(peer, op::Leave, rc::NotAllowedHere, "not in a room");
    return;
  }
  Vacate(peer);
  peer.inRoom = peer.held = false;
  server_.Answer(peer, op::Leave, rc::Ok, "");
}

// Takes the peer out of rooms_ first, so that the lists TellLeft rebuilds for the others no longer
// contain it. The inRoom and held flags are left to the caller.
void GameServerRole::Vacate(GamePeer& peer) {
  TellLeft(rooms_.Leave(peer.id));
  peer.roomMates.clear();
}

GamePeer* GameServerRole::Find(ConnectionId id) {
  // The registry holds only the game port's connections.
  return static_cast<GamePeer*>(server_.Find(id));
}

// Builds the list anew from rooms_ instead of patching it, so calling it again does no harm.
// Connections that can no longer be found are left out.
void GameServerRole::RefreshRoomMates(ConnectionId id) {
  GamePeer* peer = Find(id);
  if (peer == nullptr) return;
  peer->roomMates.clear();
  for (ConnectionId other : rooms_.Others(id)) {
    if (GamePeer* mate = Find(other)) peer->roomMates.push_back(mate);
  }
}

// An empty room name means the peer was in no room, and nothing happens; this lets Gone vacate a
// peer that Closing already did. A player who was only held is not announced to the others, who
// never saw it join, but the master still gets the room's new state.
void GameServerRole::TellLeft(const LeaveResult& left) {
  if (left.room.empty()) return;
  // Refreshed before any message goes out, so no list still points to the peer that left.
  for (ConnectionId id : left.remaining) RefreshRoomMates(id);
  if (left.wasInRoom) {
    RelayLog(LogKind::Info, "left_room", {{"room", left.room}, {"player", std::to_string(left.actorNumber)}},
             "player %d left %s", left.actorNumber, left.room.c_str());
    Message message;
    message.kind = MessageKind::Event;
    message.code = orv::wire::relay::event::PlayerLeft;
    message.parameters[key::ActorNumber] = Value::Int32(left.actorNumber);
    for (ConnectionId id : left.remaining) {
      if (GamePeer* other = Find(id); other != nullptr && server_.Reading(*other)) {
        orv::transport::SendMessage(other->enet, message);
      }
    }
  }
  if (left.roomRemoved) RelayLog(LogKind::Info, "room_removed", {{"room", left.room}}, "room %s removed", left.room.c_str());
  TellMaster(left.room, "");
}

// Clears up what time has ended: waits for a creator, rooms whose players did not come, old
// tickets and idle rooms. A player refused here keeps its connection and, no longer held, may ask
// again.
void GameServerRole::Sweep(int64_t nowMs) {
  const ExpiryResult expired = rooms_.Expire(nowMs);
  for (const Refusal& refusal : expired.refused) {
    if (GamePeer* peer = Find(refusal.connection)) {
      peer->held = false;
      server_.Answer(*peer, op::JoinRoom, rc::NoSuchRoom, "the room's creator did not arrive");
    }
  }
  for (const std::string& room : expired.removedRooms) {
    RelayLog(LogKind::Info, "room_expired", {{"room", room}}, "room %s removed: its players did not arrive",
             room.c_str());
    // rooms_ has already dropped the room, so this notice reports it as ended.
    TellMaster(room, "");
  }
  // Tickets run by the clock in seconds that JoinOrCreate gives the gate, not by nowMs.
  gate_->ForgetExpired(RelayServer::NowSeconds());
  CloseIdleRooms(nowMs);
}

// Closes the players of a room only when all of them have been quiet, so one who just watches
// stays as long as a mate sends events. With roomIdleSeconds at 60, a player last heard exactly
// 60000 ms ago is not quiet yet; at 60001 ms it is.
void GameServerRole::CloseIdleRooms(int64_t nowMs) {
  const int64_t idleMs = config_.roomIdleSeconds * 1000LL;
  auto quiet = [&](const GamePeer& peer) { return nowMs - peer.lastHeardAt > idleMs; };
  std::vector<GamePeer*> idle;
  for (Peer* peer : server_.PeersOf(Role::Game)) {
    auto& player = static_cast<GamePeer&>(*peer);
    // Held players are passed over, as rooms_.Expire ends their wait.
    if (player.closing || !player.inRoom || !quiet(player)) continue;
    // For a player alone in a room the list is empty and all_of is true, so its own silence is
    // enough.
    if (std::all_of(player.roomMates.begin(), player.roomMates.end(),
                    [&](const GamePeer* mate) { return quiet(*mate); })) {
      idle.push_back(&player);
    }
  }
  // Closed only after the search, so that neither the list of peers nor anybody's roomMates
  // changes while it is being walked.
  for (GamePeer* peer : idle) {
    server_.Close(*peer, reason::Idle,
                  "idle in a room: nothing heard from its players for " + std::to_string(config_.roomIdleSeconds) +
                      " s");
  }
}

}  // namespace orv::relay_server
