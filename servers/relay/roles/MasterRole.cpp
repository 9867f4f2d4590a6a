/*
 * Serves two kinds of connection through one operation table: players who want a room, and game
 * servers that offer to hold rooms. A player's create or join passes the limits, gets a place from
 * placement_ and leaves with a signed ticket and the address of the chosen game server. A game
 * server's messages pass one signature and sequence check, and an accepted report is what marks
 * its connection as a game server; room notices and census pages are refused before that. Both
 * sides meet in placement_, and PublishGameServers passes its view on after changes to the set of
 * servers.
 */
#include "servers/relay/roles/MasterRole.h"

#include <algorithm>
#include <utility>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/RelayLog.h"
#include "servers/relay/master/MasterProof.h"
#include "servers/relay/master/RelaySecret.h"
#include "servers/relay/master/ReservationTicket.h"
#include "servers/relay/roles/GameServerRole.h"
#include "servers/relay/roles/RequestChecks.h"

namespace orv::relay_server {

using orv::wire::Message;
using orv::wire::Table;
using orv::wire::Value;
using orv::wire::ValueType;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;
namespace reason = orv::wire::relay::reason;
namespace to_master = orv::relay_server::to_master;

namespace {

// Handed to RandomHex for each join or create, so one connection asking twice gets two different
// player ids.
constexpr size_t kPlayerIdBytes = 8;

// Maximum players from the room properties: at most two, the default when absent.
int MaxPlayersParam(const Table& params) {
  const auto it = params.find(key::RoomProperties);
  if (it == params.end() || !it->second.IsTable()) return 2;
  const auto max = it->second.Entries().find(key::MaxPlayers);
  // A maximum sent as another type than a byte counts as absent.
  if (max == it->second.Entries().end() || max->second.Type() != ValueType::Byte) return 2;
  const int value = max->second.Number();
  // Out of range is not clamped to the nearer end: 0 and 5 both become 2, and only 1 stays 1.
  return value >= 1 && value <= 2 ? value : 2;
}

}  // namespace

// A game server's first report comes from a peer not yet marked gameServer, so ServerMessage
// checks the signature itself. Join and create share a handler, which tells them apart by the
// request's code.
constexpr Operation<MasterRole, MasterPeer> MasterRole::kOperations[] = {
    {op::Authenticate, Access::Anyone, &MasterRole::Authenticate},
    {to_master::ReportOperation, Access::GameServer, &MasterRole::ServerMessage},
    {to_master::RoomNoticeOperation, Access::GameServer, &MasterRole::ServerMessage},
    {to_master::HelloOperation, Access::GameServer, &MasterRole::ServerMessage},
    {to_master::RoomCensusOperation, Access::GameServer, &MasterRole::ServerMessage},
    {op::JoinLobby, Access::Authenticated, &MasterRole::JoinLobby},
    {op::JoinRoom, Access::Authenticated, &MasterRole::JoinOrCreate},
    {op::CreateRoom, Access::Authenticated, &MasterRole::JoinOrCreate},
};

std::span<const Operation<MasterRole, MasterPeer>> MasterRole::Operations() {
  // Checked while compiling, which needs the table to be constexpr: a code entered twice stops the
  // build.
  static_assert(EachCodeOnce(kOperations), "two lines of the table share an operation code");
  return kOperations;
}

// Members are initialised in the order the header declares them, so config_ has to stay ahead of
// placement_ and newRooms_, which are built from it. The settings in seconds become milliseconds,
// 30 giving 30000; the tickets in JoinOrCreate use the same reservation time in seconds.
MasterRole::MasterRole(RelayServer& server)
    : server_(server),
      config_(server.Config()),
      placement_(config_.maxRooms, config_.admission, kQuietServerMs, config_.reservationSeconds * 1000LL,
                 config_.transitSeconds * 1000LL),
      newRooms_(config_.newRoomsPerSecond, RelayServer::Now()) {}

// The static_casts to MasterPeer in the other overrides rely on this role's peers being created as
// that type.
std::unique_ptr<Peer> MasterRole::NewPeer(RequestThrottle requests, int64_t) {
  return std::make_unique<MasterPeer>(requests);
}

// A connection counts as a player's until its first accepted report, a game server's hello
// included.
bool MasterRole::SendsPlayerRequests(const Peer& peer) const {
  return !static_cast<const MasterPeer&>(peer).gameServer;
}

// A player never settles here, not even with a ticket in hand; only an accepted report settles a
// connection.
bool MasterRole::Settled(const Peer& peer) const { return static_cast<const MasterPeer&>(peer).gameServer; }

void MasterRole::Gone(Peer& peer) {
  const auto& master = static_cast<MasterPeer&>(peer);
  if (!master.gameServer) {
    // The id is the one JoinOrCreate gave to placement_ with the player's places.
    placement_.Left(master.id, RelayServer::Now());
    return;
  }
  // A game server that lost its link connects again at once, while the master may take
  // seconds to see the old connection time out: the rooms it placed through the new one
  // are not that old connection's to take along.
  const auto link = linkOf_.find(master.serverId);
  // If a server reported on connection 7 and then on connection 9, the entry says 9: the close of
  // 7 ends here, and only the close of 9 goes on to forget the server.
  if (link == linkOf_.end() || link->second != master.id) {
    RelayLog(LogKind::Notice, "game_server_relinked", {{"server", master.serverId}},
             "an earlier connection of game server %s closed: it reports on a newer one", master.serverId.c_str());
    return;
  }
  // Only the link goes. The entry in lastSequence_ stays, so a server that returns under the same
  // id has to continue above its last number.
  linkOf_.erase(link);
  RelayLog(LogKind::Error, "game_server_lost", {{"server", master.serverId}},
           "game server %s disconnected: no new rooms go there", master.serverId.c_str());
  placement_.Forget(master.serverId);
  PublishGameServers();
}

void MasterRole::Started() {
  // The game server in this process is entered before the first publishing, so that it is counted
  // from the start. PlaceOn must have been called by then.
  if (sameProcessGame_ != nullptr) placement_.Report(sameProcessGame_->OwnReport(), RelayServer::Now());
  PublishGameServers();
}

void MasterRole::Sweep(int64_t nowMs) {
  // Renewed before Expire runs with the same time, so that the game server in this process is not
  // taken for a quiet one.
  if (sameProcessGame_ != nullptr) placement_.Report(sameProcessGame_->OwnReport(), nowMs);
  for (const std::string& quiet : placement_.Expire(nowMs)) {
    RelayLog(LogKind::Error, "game_server_quiet", {{"server", quiet}},
             "game server %s went quiet: no new rooms go there", quiet.c_str());
  }
  PublishGameServers();
}

// Callers change placement_ first and publish afterwards, since both figures are read from it.
// Readiness is told even when there are no metrics.
void MasterRole::PublishGameServers() {
  server_.Readiness().LiveGameServers(placement_.LiveServers());
  if (RelayMetrics* metrics = server_.Metrics()) metrics->GameServers(placement_.Tally());
}

void MasterRole::AddRoomFigures(RoomFigures& rooms) const { rooms.placed += placement_.RoomCount(); }

void MasterRole::Authenticate(MasterPeer& peer, const Request& request) {
  // No extra fields for the answer: the client has already reached the master and needs no
  // address.
  server_.Authenticate(peer, request.message.parameters, {});
}

// Nothing is recorded about the lobby, so a player may create or join a room without having
// entered it.
void MasterRole::JoinLobby(MasterPeer& peer, const Request& request) { server_.Answer(peer, request.code, rc::Ok, ""); }

LoadReport MasterRole::AdmissionLoad(int64_t now) {
  if (sameProcessGame_ == nullptr) return server_.Load();
  // The report goes in first so that LoadOf works from the figures of this moment. Asking for the
  // load therefore updates placement_, even if the request is refused afterwards.
  placement_.Report(sameProcessGame_->OwnReport(), now);
  return placement_.LoadOf(sameProcessGame_->ServerId());
}

const char* MasterRole::NewRoomRefusal(MasterPeer& peer, const std::string& room, int64_t now) {
  const LoadReport load = AdmissionLoad(now);
  const char* why = nullptr;
  RoomRefusal refusal = RoomRefusal::Busy;
  // Rooms opened are counted over the whole connection and never given back: with a limit of 3,
  // the fourth new room is refused even if the first three have ended.
  if (peer.roomsOpened >= config_.roomsPerConnection) {
    why = "this connection opened as many rooms as it may";
    refusal = RoomRefusal::RoomsPerConnection;
  } else if (placement_.RoomsOwnedBy(peer.host) >= static_cast<size_t>(config_.roomsPerAddress)) {
    // Counted by host, so opening more connections from one address does not raise this limit.
    why = "this address holds as many rooms as it may";
    refusal = RoomRefusal::RoomsPerAddress;
  } else if (const RoomLimit limit = RoomLimitReached(load, config_.admission); limit != RoomLimit::None) {
    why = RoomLimitText(limit, server_.Meter().BusyFromAllotment());
    refusal = RefusalOf(limit);
  } else if (!newRooms_.Allow(peer.host, now)) {
    // The budget is asked last, so a request already refused for another reason does not reach it.
    why = "new rooms arriving faster than the server opens them";
    refusal = RoomRefusal::NewRoomRate;
  }
  if (why != nullptr) server_.LogRoomRefusal(peer, room, refusal, why, now, load);
  return why;
}

const char* MasterRole::PlaceRefusal(const MasterPeer& peer, uint8_t operation, const std::string& room,
                                     int64_t now) {
  const char* why = nullptr;
  RoomRefusal refusal = RoomRefusal::JoinsPerConnection;
  // Applies to joins alone, and roomsJoined grows only when a place was given, so failed joins do
  // not use up the allowance.
  if (operation == op::JoinRoom && peer.roomsJoined >= config_.joinsPerConnection) {
    why = "this connection was given its place: a game takes its ticket to the game server";
  } else if (placement_.PlacesHeldFrom(peer.host, operation == op::JoinRoom ? peer.id : 0) >=
             static_cast<size_t>(config_.reservationsPerAddress)) {
    // Creates and joins share this limit: at a setting of 4, a request is granted with 3 places
    // held and refused with 4.
    why = "this address holds as many places on their way to a game server as it may";
    refusal = RoomRefusal::PlacesPerAddress;
  }
  if (why == nullptr) return nullptr;
  // Each refusal is counted in the metrics, while the log line below is throttled and carries the
  // number left out.
  if (RelayMetrics* metrics = server_.Metrics()) metrics->RoomRefused(refusal);
  if (placeRefusals_.Due(now)) {
    RelayLog(LogKind::Error, "place_refused", {{"peer", server_.Tag(peer)}, {"room", room}},
             "%s refused a place in %s: %s (%d more refused since the last line)", server_.Tag(peer).c_str(),
             room.c_str(), why, placeRefusals_.Unlogged());
  }
  return why;
}

void MasterRole::JoinOrCreate(MasterPeer& peer, const Request& request) {
  const uint8_t operation = request.code;
  const Table& params = request.message.parameters;
  const std::string* room = StringParam(params, key::RoomName);
  // The check takes the pointer itself, so a missing name is refused here and the name can be
  // dereferenced and logged from here on.
  if (!IsValidRoomName(room)) {
    server_.Answer(peer, operation, rc::InvalidParameters,
                   "room name missing, over 64 bytes or with control characters");
    return;
  }
  const int64_t now = RelayServer::Now();
  // Nobody new starts to play on a relay that is about to stop.
  if (server_.Draining()) {
    const char* why = "the server is shutting down: it takes no new players";
    server_.LogRoomRefusal(peer, *room, RoomRefusal::Draining, why, now, server_.Load());
    server_.Answer(peer, operation, rc::ServerFull, why);
    return;
  }
  if (const char* why = PlaceRefusal(peer, operation, *room, now)) {
    server_.Answer(peer, operation, rc::ServerFull, why);
    return;
  }
  // Creating a name that exists opens no new room: it skips the new-room limits and leaves the
  // return code to Create.
  if (operation == op::CreateRoom && !placement_.Exists(*room)) {
    if (const char* why = NewRoomRefusal(peer, *room, now)) {
      server_.Answer(peer, operation, rc::ServerFull, why);
      return;
    }
    // Counted before the placement is tried, so a create that then finds no game server still uses
    // up one of the connection's rooms.
    ++peer.roomsOpened;
  }
  // The master's own game server is judged by its load of this moment.
  const LoadReport load = AdmissionLoad(now);
  const std::string player = RandomHex(kPlayerIdBytes);
  PlacedRoom placed;
  bool atRoomLimit = false;
  // Without an id there can be no ticket, so the request is answered as full and placement_ is
  // left untouched.
  if (player.empty()) {
    placed.returnCode = rc::ServerFull;
  } else if (operation == op::JoinRoom) {
    placed = placement_.Join(*room, player, now, {peer.id, peer.host});
  } else {
    // Read before Create, which may change the count. With a limit of 100, a refusal at 100 rooms
    // is logged as the room limit and one at 99 as no game server.
    atRoomLimit = placement_.RoomCount() >= static_cast<size_t>(config_.maxRooms);
    placed = placement_.Create(*room, MaxPlayersParam(params), player, now, {peer.id, peer.host});
  }
  if (placed.returnCode != rc::Ok) {
    // Only a full server is logged; other return codes just go back to the client.
    if (placed.returnCode == rc::ServerFull) {
      server_.LogRoomRefusal(peer, *room, atRoomLimit ? RoomRefusal::RoomLimit : RoomRefusal::NoGameServer,
                             "near capacity: no game server takes new rooms, or the room limit is reached", now,
                             load);
    }
    server_.Answer(peer, operation, placed.returnCode, ReturnCodeText(placed.returnCode));
    return;
  }
  if (operation == op::JoinRoom) ++peer.roomsJoined;
  if (operation == op::CreateRoom) {
    // Logs both names of the room: the one the player asked for and the one it has on the game
    // server.
    RelayLog(LogKind::Info, "room_created",
             {{"room", *room}, {"peer", server_.Tag(peer)}, {"server", placed.serverId}, {"game_room", placed.room}},
             "room %s created by %s on game server %s as %s", room->c_str(), server_.Tag(peer).c_str(),
             placed.serverId.c_str(), placed.room.c_str());
    if (RelayMetrics* metrics = server_.Metrics()) metrics->RoomOpened(RoleIndex(Role::Master));
  }
  // The player id is the one placement_ was given for this place. The expiry is in seconds: issued
  // at 1000 with a reservation time of 30, the ticket runs to 1030.
  const ReservationTicket ticket{.operation = operation,
                                 .room = placed.room,
                                 .server = placed.serverId,
                                 .player = player,
                                 .maxPlayers = placed.maxPlayers,
                                 .expiresAt = RelayServer::NowSeconds() + config_.reservationSeconds};
  Table answer;
  answer[key::Address] = Value::String(placed.address);
  // The room's name on the game server, which is also the one in the ticket, in place of the name
  // the client sent.
  answer[key::RoomName] = Value::String(placed.room);
  answer[key::Ticket] = Value::String(IssueTicket(ticket, server_.Key()));
  server_.Answer(peer, operation, rc::Ok, "", std::move(answer));
}

void MasterRole::ServerMessage(MasterPeer& peer, const Request& request) {
  const Message& message = request.message;
  to_master::SignedFields fields;
  // The signature is checked before lastSequence_ is touched, so an unsigned message cannot move a
  // server's number.
  const char* why = to_master::ServerMessageRefusal(message, server_.Key(), RelayServer::NowSeconds(), fields);
  // Once a connection has reported, it speaks for that one server id until it closes.
  if (why == nullptr && peer.gameServer && fields.serverId != peer.serverId) why = "server id changed";
  if (why == nullptr) {
    int32_t& last = lastSequence_[fields.serverId];
    // Numbers must rise but may skip: after 7, both 8 and 12 pass while 7 and 5 are refused. An id
    // not seen before starts at 0, so its first number must be at least 1.
    if (fields.sequence <= last) {
      why = "server message played back";
    } else {
      // Taken before the content is read, so a message that turns out malformed has still used its
      // number.
      last = fields.sequence;
    }
  }
  if (why != nullptr) {
    server_.Close(peer, reason::Unauthorised, std::string("refused as a game server: ") + why);
    return;
  }
  // A hello is answered without marking the peer as a game server; that waits for a report.
  if (message.code == to_master::HelloOperation) {
    AnswerHello(peer, message, fields.serverId);
    return;
  }
  if (message.code == to_master::ReportOperation) {
    to_master::ServerReport report;
    if (!to_master::ReadReport(message, report)) {
      server_.Close(peer, reason::ProtocolError, "game server report without its fields or with one out of range");
      return;
    }
    peer.gameServer = true;
    peer.serverId = report.serverId;
    // The latest report wins, which lets Gone tell a replaced connection from the current one.
    linkOf_[report.serverId] = peer.id;
    // True here means the server newly takes rooms, so routine reports neither log nor publish;
    // Sweep publishes in the meantime.
    if (placement_.Report(report, RelayServer::Now())) {
      RelayLog(LogKind::Notice, "game_server_joined", {{"server", report.serverId}, {"address", report.address}},
               "game server %s at %s takes rooms", report.serverId.c_str(), report.address.c_str());
      PublishGameServers();
    }
    return;
  }
  if (message.code == to_master::RoomCensusOperation) {
    TakeCensusPage(peer, message);
    return;
  }
  to_master::RoomNotice notice;
  // The order counts: the notice's server id can be compared only after ReadRoomNotice has filled
  // it in.
  if (!peer.gameServer || !to_master::ReadRoomNotice(message, notice) || notice.serverId != peer.serverId) {
    server_.Close(peer, reason::ProtocolError, "room notice before a report or without its fields");
    return;
  }
  placement_.Notice(notice);
}

void MasterRole::AnswerHello(MasterPeer& peer, const Message& hello, const std::string& serverId) {
  const std::string* challenge = to_master::HelloChallenge(hello);
  if (challenge == nullptr) {
    server_.Close(peer, reason::ProtocolError, "game server hello without its challenge");
    return;
  }
  // The proof covers the challenge just received and the server's id, which ties it to this hello.
  server_.Answer(peer, to_master::HelloOperation, rc::Ok, "",
                 to_master::ProofParameters(server_.Key(), *challenge, serverId));
}

void MasterRole::TakeCensusPage(MasterPeer& peer, const Message& message) {
  to_master::RoomCensusPage page;
  // The page count is bounded by the configured room limit. The checks that follow keep the first
  // reason found.
  const char* why = to_master::ReadRoomCensus(message, to_master::CensusPagesFor(CensusRoomLimit(config_)), page);
  if (why == nullptr && !peer.gameServer) why = "room census before a report";
  const auto validName = [](const std::string& room) { return IsValidRoomName(&room); };
  // One bad name refuses the whole page and closes the connection before placement_ sees any of
  // it.
  if (why == nullptr && !std::all_of(page.rooms.begin(), page.rooms.end(), validName)) {
    why = "room census naming a room no room may be called";
  }
  if (why != nullptr) {
    server_.Close(peer, reason::ProtocolError, why);
    return;
  }
  const CensusOutcome outcome = placement_.Census(page);
  if (RelayMetrics* metrics = server_.Metrics()) {
    // The flag tells a completed census from a broken one; a page that is neither leaves both
    // counts alone.
    if (outcome.outOfOrder) metrics->RoomCensus(false);
    if (outcome.complete) metrics->RoomCensus(true);
    metrics->RoomsLost(outcome.removed.size());
  }
  const int64_t now = RelayServer::Now();
  // Due is asked only for a broken census, so orderly pages do not add to the unlogged count.
  // Pages count from 0 and are logged from 1: page 0 of 3 reads as page 1 of 3.
  if (outcome.outOfOrder && brokenCensuses_.Due(now)) {
    RelayLog(LogKind::Error, "census_dropped", {{"server", page.serverId}},
             "room census of game server %s broken off at census %d page %d of %d: the rooms it named so far are "
             "not counted (%d more since the last line)",
             page.serverId.c_str(), page.census, page.page + 1, page.pages, brokenCensuses_.Unlogged());
  }
  for (const LostRoom& lost : outcome.removed) {
    // Moves on instead of ending the loop, so that each further lost room still passes through Due
    // and is counted for the next line.
    if (!lostRooms_.Due(now)) continue;
    RelayLog(LogKind::Error, "room_lost", {{"room", lost.name}, {"server", page.serverId}, {"game_room", lost.room}},
             "room %s is gone from game server %s (its census does not name %s): removed, its end notice was lost "
             "(%d more since the last line)",
             lost.name.c_str(), page.serverId.c_str(), lost.room.c_str(), lostRooms_.Unlogged());
  }
}

}  // namespace orv::relay_server
