#include "servers/relay/master/RoomPlacement.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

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
constexpr size_t kRoomNameBytes = 16;

}  // namespace

bool RoomPlacement::Report(const ServerReport& report, int64_t nowMs) {
  const auto [it, added] = servers_.try_emplace(report.serverId);
  it->second.report = report;
  it->second.lastHeard = nowMs;
  it->second.arrivedSinceReport = 0;
  ++it->second.reports;
  return added;
}

void RoomPlacement::Forget(const std::string& serverId) {
  if (servers_.erase(serverId) == 0) return;
  std::erase_if(lapsed_, [&serverId](const auto& lapsed) { return lapsed.second.serverId == serverId; });
  std::vector<std::string> names;
  for (const auto& [name, room] : byName_) {
    if (room.serverId == serverId) names.push_back(name);
  }
  for (const std::string& name : names) Remove(name);
}

void RoomPlacement::Notice(const RoomNotice& notice) {
  const auto name = nameOfRoom_.find(notice.room);
  if (name == nameOfRoom_.end()) {
    TakeBack(notice);
    return;
  }
  Room& room = byName_.at(name->second);
  if (room.serverId != notice.serverId) return;
  if (notice.ended) {
    Remove(name->second);
    return;
  }
  room.players = notice.players;
  room.closed = notice.closed;
  if (const auto used = room.tickets.find(notice.admittedPlayer); used != room.tickets.end()) {
    DropTicket(name->second, room, used);
  }
  const auto server = servers_.find(room.serverId);
  if (!room.arrived && (room.players > 0 || room.closed) && server != servers_.end()) {
    room.arrived = true;
    room.arrivedAtReport = server->second.reports;
    --server->second.awaited;
    ++server->second.arrivedSinceReport;
  }
}

CensusOutcome RoomPlacement::Census(const to_master::RoomCensusPage& page) {
  CensusOutcome outcome;
  const auto server = servers_.find(page.serverId);
  if (server == servers_.end()) return outcome;
  OpenCensus& census = server->second.census;
  const bool follows =
      census.open && page.census == census.number && page.page == census.nextPage && page.pages == census.pages;
  if (!follows) {
    outcome.outOfOrder = census.open || page.page != 0;
    census = OpenCensus{};
    if (page.page != 0) return outcome;
    census.open = true;
    census.number = page.census;
    census.pages = page.pages;
    for (const auto& [name, room] : byName_) {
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
    outcome.removed.push_back({name->second, room});
    Remove(name->second);
  }
  census = OpenCensus{};
  return outcome;
}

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
    tally.leastLoaded = first ? load.Projected() : std::min(tally.leastLoaded, load.Projected());
    tally.busiest = std::max(tally.busiest, load.Projected());
    first = false;
  }
  return tally;
}

RoomPlacement::Server* RoomPlacement::LeastLoaded() {
  Server* best = nullptr;
  auto rank = [](const Server& s) {
    return std::make_tuple(static_cast<int>(JudgedLoad(s).Projected() * 1000) / kLoadStepPermille, s.placed);
  };
  for (auto& [id, server] : servers_) {
    if (!TakesNewRooms(JudgedLoad(server), limits_)) continue;
    if (best == nullptr || rank(server) < rank(*best)) best = &server;
  }
  return best;
}

PlacedRoom RoomPlacement::Create(const std::string& name, int maxPlayers, const std::string& player, int64_t nowMs,
                                 const PlaceHolder& holder) {
  PlacedRoom placed;
  if (byName_.count(name) != 0) {
    placed.returnCode = rc::RoomExists;
    return placed;
  }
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
  room.owner = holder.address;
  ++owned_[holder.address];
  nameOfRoom_[secretName] = name;
  ++server->placed;
  ++server->awaited;
  Hold(name, room, player, holder, nowMs, false);
  placed.serverId = room.serverId;
  placed.address = server->report.address;
  placed.room = room.room;
  placed.maxPlayers = maxPlayers;
  return placed;
}

PlacedRoom RoomPlacement::Join(const std::string& name, const std::string& player, int64_t nowMs,
                               const PlaceHolder& holder) {
  PlacedRoom placed;
  const auto it = byName_.find(name);
  if (it == byName_.end()) {
    placed.returnCode = rc::NoSuchRoom;
    return placed;
  }
  Room& room = it->second;
  // A place whose hold ended is free now, not at the next sweep.
  DropLapsedTickets(name, room, nowMs);
  if (room.closed || room.Taken() >= room.maxPlayers) {
    placed.returnCode = rc::RoomFull;
    return placed;
  }
  Hold(name, room, player, holder, nowMs, true);
  placed.serverId = room.serverId;
  placed.address = servers_.at(room.serverId).report.address;
  placed.room = room.room;
  placed.maxPlayers = room.maxPlayers;
  return placed;
}

std::vector<std::string> RoomPlacement::Expire(int64_t nowMs) {
  std::vector<std::string> quiet;
  for (const auto& [id, server] : servers_) {
    if (nowMs - server.lastHeard > quietMs_) quiet.push_back(id);
  }
  for (const std::string& id : quiet) Forget(id);
  std::erase_if(lapsed_, [nowMs](const auto& lapsed) { return lapsed.second.ticketsEnd <= nowMs; });
  std::vector<std::string> unused;
  for (auto& [name, room] : byName_) {
    DropLapsedTickets(name, room, nowMs);
    if (room.Taken() != 0) continue;
    unused.push_back(name);
    if (!room.arrived && room.ticketsEnd > nowMs) {
      lapsed_[room.room] = {name, room.serverId, room.maxPlayers, room.owner, room.ticketsEnd};
    }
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
    if (!it->second.arrived) {
      --on.awaited;
    } else if (it->second.arrivedAtReport == on.reports) {
      --on.arrivedSinceReport;
    }
  }
  while (!it->second.tickets.empty()) DropTicket(name, it->second, it->second.tickets.begin());
  nameOfRoom_.erase(it->second.room);
  const auto owner = owned_.find(it->second.owner);
  if (owner != owned_.end() && --owner->second == 0) owned_.erase(owner);
  byName_.erase(it);
}

size_t RoomPlacement::RoomsOwnedBy(const std::string& owner) const {
  const auto it = owned_.find(owner);
  return it == owned_.end() ? 0 : it->second;
}

// --- Held places ---

void RoomPlacement::Hold(const std::string& name, Room& room, const std::string& player, const PlaceHolder& holder,
                         int64_t nowMs, bool freesHeldPlace) {
  const int64_t heldFor = holder.connection == 0 ? ticketMs_ : transitMs_;
  room.tickets[player] = {.expiresAt = nowMs + ticketMs_, .heldUntil = nowMs + heldFor, .holder = holder};
  room.ticketsEnd = nowMs + ticketMs_;
  if (holder.connection == 0) return;
  ++heldFrom_[holder.address];
  const auto [earlier, first] = placeOf_.try_emplace(holder.connection, HeldPlace{name, player});
  if (first || !freesHeldPlace) return;
  const HeldPlace freed = std::exchange(earlier->second, HeldPlace{name, player});
  const auto freedRoom = byName_.find(freed.name);
  if (freedRoom == byName_.end()) return;
  const auto ticket = freedRoom->second.tickets.find(freed.player);
  if (ticket == freedRoom->second.tickets.end()) return;
  DropTicket(freed.name, freedRoom->second, ticket);
  if (freedRoom->second.Taken() == 0) Remove(freed.name);
}

void RoomPlacement::DropTicket(const std::string& name, Room& room, std::map<std::string, Ticket>::iterator ticket) {
  const PlaceHolder& holder = ticket->second.holder;
  if (holder.connection != 0) {
    const auto held = heldFrom_.find(holder.address);
    if (held != heldFrom_.end() && --held->second == 0) heldFrom_.erase(held);
    const auto place = placeOf_.find(holder.connection);
    if (place != placeOf_.end() && place->second.name == name && place->second.player == ticket->first) {
      placeOf_.erase(place);
    }
  }
  room.tickets.erase(ticket);
}

void RoomPlacement::DropLapsedTickets(const std::string& name, Room& room, int64_t nowMs) {
  for (auto ticket = room.tickets.begin(); ticket != room.tickets.end();) {
    const auto next = std::next(ticket);
    if (ticket->second.heldUntil <= nowMs) DropTicket(name, room, ticket);
    ticket = next;
  }
}

void RoomPlacement::TakeBack(const RoomNotice& notice) {
  const auto it = lapsed_.find(notice.room);
  if (it == lapsed_.end() || it->second.serverId != notice.serverId) return;
  const LapsedRoom lapsed = std::move(it->second);
  lapsed_.erase(it);
  const auto server = servers_.find(lapsed.serverId);
  if (notice.ended || (notice.players == 0 && !notice.closed) || server == servers_.end() ||
      byName_.count(lapsed.name) != 0) {
    return;
  }
  Room& room = byName_[lapsed.name];
  room.serverId = lapsed.serverId;
  room.room = notice.room;
  room.maxPlayers = lapsed.maxPlayers;
  room.players = notice.players;
  room.closed = notice.closed;
  room.owner = lapsed.owner;
  room.arrived = true;
  room.arrivedAtReport = server->second.reports;
  room.ticketsEnd = lapsed.ticketsEnd;
  ++owned_[lapsed.owner];
  nameOfRoom_[notice.room] = lapsed.name;
  ++server->second.placed;
  ++server->second.arrivedSinceReport;
}

void RoomPlacement::Left(uint64_t connection, int64_t nowMs) {
  const auto place = placeOf_.find(connection);
  if (place == placeOf_.end()) return;
  const auto room = byName_.find(place->second.name);
  if (room != byName_.end()) {
    const auto ticket = room->second.tickets.find(place->second.player);
    if (ticket != room->second.tickets.end() && ticket->second.heldUntil > nowMs) {
      ticket->second.heldUntil = std::min(ticket->second.expiresAt, nowMs + transitMs_);
    }
  }
  // Gone, it asks for nothing more; its ticket still counts for its address.
  placeOf_.erase(place);
}

size_t RoomPlacement::PlacesHeldFrom(const std::string& address, uint64_t connection) const {
  const auto held = heldFrom_.find(address);
  if (held == heldFrom_.end()) return 0;
  return held->second - (placeOf_.count(connection) != 0 ? 1 : 0);
}

}  // namespace orv::relay_server
