/*
 * Keeps the master's picture of its game servers and their rooms, and chooses where new rooms go.
 * Create places a room and gives it a secret name, Notice marks it arrived once the server shows
 * it in use, and Notice, Census, Expire or Forget end it through Remove. Rooms are found by public
 * name in byName_ and by secret name in nameOfRoom_, and the two must change together. Each server
 * also counts its placed, awaited and newly arrived rooms, which correct its last report until the
 * next one comes.
 */
#include "servers/relay/master/RoomPlacement.h"

#include <algorithm>
#include <tuple>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/load/LoadMeter.h"
#include "servers/relay/master/RelaySecret.h"

namespace orv::relay_server {

namespace rc = orv::wire::relay::rc;
using to_master::RoomNotice;
using to_master::ServerReport;

namespace {

// Loads within one step count as equal, so that rooms spread by count between servers
// that are about as busy, instead of following the noise of a busy measure.
constexpr int kLoadStepPermille = 100;
// RandomHex turns these into 32 hex digits, within the 64 that a ticket's id may have.
constexpr size_t kRoomNameBytes = 16;

}  // namespace

bool RoomPlacement::Report(const ServerReport& report, int64_t nowMs) {
  const auto [it, added] = servers_.try_emplace(report.serverId);
  it->second.report = report;
  it->second.lastHeard = nowMs;
  // The new report takes over from the correction, so the count of rooms that arrived since the
  // previous one starts again. Raising reports tells Remove that those rooms are no longer in it.
  it->second.arrivedSinceReport = 0;
  ++it->second.reports;
  return added;
}

void RoomPlacement::Forget(const std::string& serverId) {
  // The server goes first, so Remove finds none and skips the counters that went with it.
  if (servers_.erase(serverId) == 0) return;
  // The names are collected before anything is removed, because Remove erases from the map being
  // walked.
  std::vector<std::string> names;
  for (const auto& [name, room] : byName_) {
    if (room.serverId == serverId) names.push_back(name);
  }
  for (const std::string& name : names) Remove(name);
}

void RoomPlacement::Notice(const RoomNotice& notice) {
  const auto name = nameOfRoom_.find(notice.room);
  if (name == nameOfRoom_.end()) return;
  Room& room = byName_.at(name->second);
  // A server can change only the rooms placed on it, even if it names another server's room.
  if (room.serverId != notice.serverId) return;
  if (notice.ended) {
    Remove(name->second);
    return;
  }
  room.players = notice.players;
  room.closed = notice.closed;
  room.tickets.erase(notice.admittedPlayer);
  const auto server = servers_.find(room.serverId);
  // The first notice with a player in the room, or with the room closed, counts as its arrival.
  // The room moves from awaited to arrivedSinceReport exactly once, so the sum of the two stays
  // the same until the next report.
  if (!room.arrived && (room.players > 0 || room.closed) && server != servers_.end()) {
    room.arrived = true;
    room.arrivedAtReport = server->second.reports;
    --server->second.awaited;
    ++server->second.arrivedSinceReport;
  }
}

// Starts from the server's arrived rooms at page 0, strikes out those each page names, and removes
// what is left after the last page. With A, B and C arrived and pages naming A and C, B is
// removed. Nothing is removed before the census is complete.
CensusOutcome RoomPlacement::Census(const to_master::RoomCensusPage& page) {
  CensusOutcome outcome;
  const auto server = servers_.find(page.serverId);
  if (server == servers_.end()) return outcome;
  OpenCensus& census = server->second.census;
  const bool follows =
      census.open && page.census == census.number && page.page == census.nextPage && page.pages == census.pages;
  // A page that does not continue the open census discards it. If page 2 comes after page 0,
  // nothing is removed and the pages after it are ignored until a page 0 starts afresh. A page 0
  // that interrupts an open census is flagged as out of order but starts the new one.
  if (!follows) {
    outcome.outOfOrder = census.open || page.page != 0;
    census = OpenCensus{};
    if (page.page != 0) return outcome;
    census.open = true;
    census.number = page.census;
    census.pages = page.pages;
    for (const auto& [name, room] : byName_) {
      // Rooms not yet arrived are left out: the server may not have made them, so their absence
      // from the census proves nothing. Rooms that arrive after page 0 are not in the set either.
      if (room.serverId == page.serverId && room.arrived) census.unnamed.insert(room.room);
    }
  }
  for (const std::string& room : page.rooms) census.unnamed.erase(room);
  if (++census.nextPage < census.pages) return outcome;
  outcome.complete = true;
  for (const std::string& room : census.unnamed) {
    // A room may have ended by its notice since the census began.
    const auto name = nameOfRoom_.find(room);
    if (name == nameOfRoom_.end()) continue;
    // The public name is copied into the outcome before Remove erases the entry it is read from.
    outcome.removed.push_back({name->second, room});
    Remove(name->second);
  }
  census = OpenCensus{};
  return outcome;
}

// Turns a report into fractions and adds the rooms it cannot show yet. A busyPermille of 250
// becomes 0.25 and a roomCostPpm of 5000 becomes 0.005. With 3 unseen rooms reported, 2 awaited
// and 1 arrived since, the load counts 6 unseen. Clamping keeps negative counts from turning into
// huge unsigned ones.
LoadReport RoomPlacement::JudgedLoad(const Server& server) {
  const ServerReport& report = server.report;
  return {.busyFraction = std::clamp(report.busyPermille, 0, 1000) / 1000.0,
          .rooms = static_cast<size_t>(std::max(0, report.rooms)),
          .unseenRooms = static_cast<size_t>(std::max(0, report.unseenRooms)) +
                         static_cast<size_t>(server.awaited + server.arrivedSinceReport),
          .roomCost = std::clamp(report.roomCostPpm, 0, 1000000) / 1e6,
          .waitUs = report.waitUs};
}

LoadReport RoomPlacement::LoadOf(const std::string& serverId) const {
  const auto it = servers_.find(serverId);
  return it == servers_.end() ? LoadReport{} : JudgedLoad(it->second);
}

GameServerTally RoomPlacement::Tally() const {
  GameServerTally tally;
  bool first = true;
  for (const auto& [id, server] : servers_) {
    const LoadReport load = JudgedLoad(server);
    ++(TakesNewRooms(load, limits_) ? tally.takingRooms : tally.full);
    tally.rooms += std::max(0, server.report.rooms);
    tally.players += std::max(0, server.report.players);
    // The first server sets the minimum; starting from the tally's initial value could report a
    // load that no server has.
    tally.leastLoaded = first ? load.Projected() : std::min(tally.leastLoaded, load.Projected());
    tally.busiest = std::max(tally.busiest, load.Projected());
    first = false;
  }
  return tally;
}

RoomPlacement::Server* RoomPlacement::LeastLoaded() {
  Server* best = nullptr;
  auto rank = [](const Server& s) {
    // Projected loads of 0.23 and 0.27 both fall in step 2, so the server with fewer placed rooms
    // wins; 0.31 is in step 3 and loses to either.
    return std::make_tuple(static_cast<int>(JudgedLoad(s).Projected() * 1000) / kLoadStepPermille, s.placed);
  };
  for (auto& [id, server] : servers_) {
    if (!TakesNewRooms(JudgedLoad(server), limits_)) continue;
    if (best == nullptr || rank(server) < rank(*best)) best = &server;
  }
  return best;
}

PlacedRoom RoomPlacement::Create(const std::string& name, int maxPlayers, const std::string& player, int64_t nowMs,
                                 const std::string& owner) {
  PlacedRoom placed;
  if (byName_.count(name) != 0) {
    placed.returnCode = rc::RoomExists;
    return placed;
  }
  // A full master and the lack of a server that takes rooms both end as ServerFull, as does a
  // failed random draw. All refusals come before the first change, so they leave no half-made room
  // behind.
  Server* server = byName_.size() >= static_cast<size_t>(maxRooms_) ? nullptr : LeastLoaded();
  const std::string secretName = RandomHex(kRoomNameBytes);
  if (server == nullptr || secretName.empty()) {
    placed.returnCode = rc::ServerFull;
    return placed;
  }
  Room& room = byName_[name];
  room.serverId = server->report.serverId;
  room.room = secretName;
  room.maxPlayers = maxPlayers;
  room.tickets[player] = nowMs + ticketMs_;
  room.owner = owner;
  ++owned_[owner];
  nameOfRoom_[secretName] = name;
  ++server->placed;
  // The room weighs on the server's load from now on, so a burst of creations between two reports
  // does not all go to the same server.
  ++server->awaited;
  placed.serverId = room.serverId;
  placed.address = server->report.address;
  placed.room = room.room;
  placed.maxPlayers = maxPlayers;
  return placed;
}

PlacedRoom RoomPlacement::Join(const std::string& name, const std::string& player, int64_t nowMs) {
  PlacedRoom placed;
  const auto it = byName_.find(name);
  if (it == byName_.end()) {
    placed.returnCode = rc::NoSuchRoom;
    return placed;
  }
  Room& room = it->second;
  if (room.closed || room.Taken() >= room.maxPlayers) {
    placed.returnCode = rc::RoomFull;
    return placed;
  }
  // Joining again with the same player id renews that ticket instead of adding a second one.
  room.tickets[player] = nowMs + ticketMs_;
  placed.serverId = room.serverId;
  // The lookup cannot fail: a room is placed only on a known server, and Forget removes a server's
  // rooms along with it.
  placed.address = servers_.at(room.serverId).report.address;
  placed.room = room.room;
  placed.maxPlayers = room.maxPlayers;
  return placed;
}

// Drops quiet servers with their rooms first, then expired tickets, then rooms with no place
// taken. Returns only the ids of the servers; a server is quiet once more than quietMs_ has passed
// since its last report.
std::vector<std::string> RoomPlacement::Expire(int64_t nowMs) {
  std::vector<std::string> quiet;
  for (const auto& [id, server] : servers_) {
    if (nowMs - server.lastHeard > quietMs_) quiet.push_back(id);
  }
  for (const std::string& id : quiet) Forget(id);
  std::vector<std::string> unused;
  for (auto& [name, room] : byName_) {
    std::erase_if(room.tickets, [nowMs](const auto& ticket) { return ticket.second <= nowMs; });
    if (room.Taken() == 0) unused.push_back(name);
  }
  for (const std::string& name : unused) Remove(name);
  return quiet;
}

void RoomPlacement::Remove(const std::string& name) {
  const auto it = byName_.find(name);
  if (it == byName_.end()) return;
  const auto server = servers_.find(it->second.serverId);
  if (server != servers_.end()) {
    Server& on = server->second;
    --on.placed;
    // Undoes the one counter the room is still in. A room that arrived while the server stood at
    // report 7 is in arrivedSinceReport only until report 8 resets that count; after that there is
    // nothing to take back.
    if (!it->second.arrived) {
      --on.awaited;
    } else if (it->second.arrivedAtReport == on.reports) {
      --on.arrivedSinceReport;
    }
  }
  // Notice and Census pass a name that lives in this very entry, so name must not be read after
  // this line; the rest works through the iterator.
  nameOfRoom_.erase(it->second.room);
  const auto owner = owned_.find(it->second.owner);
  // An owner's entry goes with the last room, so owned_ holds only owners who have rooms and
  // RoomsOwnedBy gives 0 for others.
  if (owner != owned_.end() && --owner->second == 0) owned_.erase(owner);
  byName_.erase(it);
}

size_t RoomPlacement::RoomsOwnedBy(const std::string& owner) const {
  const auto it = owned_.find(owner);
  return it == owned_.end() ? 0 : it->second;
}

}  // namespace orv::relay_server
