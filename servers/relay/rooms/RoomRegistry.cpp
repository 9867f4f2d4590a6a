/*
 * Tracks rooms from reservation to removal. A new room keeps a place for its creator; joiners who
 * come first are held, and the creator's arrival admits them by the same step as everyone else.
 * rooms_ owns the rooms, and where_ points each connection, admitted or held, at its room's entry,
 * so the two must change together. Overdue creators are given up only when the caller runs Expire.
 */
#include "servers/relay/rooms/RoomRegistry.h"

#include <algorithm>

#include "net/wire/RelayProtocol.h"

namespace orv::relay_server {

namespace rc = orv::wire::relay::rc;
namespace op = orv::wire::relay::op;

// The expected creator counts as a taken place, which keeps the new room from being removed as
// empty. The name is checked first, so a duplicate gives RoomExists even on a full server.
int16_t RoomRegistry::ReserveCreate(const std::string& name, int maxPlayers, int64_t nowMs) {
  if (rooms_.count(name) != 0) return rc::RoomExists;
  if (rooms_.size() >= static_cast<size_t>(maxRooms_)) return rc::ServerFull;
  Room& room = rooms_[name];
  room.maxPlayers = maxPlayers;
  room.creatorExpected = true;
  room.creatorDeadline = nowMs + reservationMs_;
  return rc::Ok;
}

// Actor numbers rise by one per admission and are not reused after a leave. notify is filled once
// the newcomer is in actors, so it hears of its own arrival too.
Admission RoomRegistry::Admit(const std::string& name, Room& room, ConnectionId who, uint8_t operation) {
  Admission admission;
  admission.connection = who;
  admission.actorNumber = room.nextActor++;
  admission.operation = operation;
  admission.room = name;
  room.actors.emplace_back(who, admission.actorNumber);
  for (const auto& [connection, actor] : room.actors) admission.notify.push_back(connection);
  where_[who] = &*rooms_.find(name);
  // closed stays set when players leave, so a room adds to fullRooms_ a single time.
  if (!room.closed && room.actors.size() >= static_cast<size_t>(room.maxPlayers)) {
    room.closed = true;
    ++fullRooms_;
  }
  return admission;
}

GameEntryResult RoomRegistry::Create(const std::string& name, int maxPlayers, ConnectionId who, int64_t nowMs) {
  GameEntryResult result;
  if (where_.count(who) != 0) {
    result.returnCode = rc::NotAllowedHere;
    return result;
  }
  auto it = rooms_.find(name);
  if (it == rooms_.end()) {
    // Without a reservation the creator makes one and uses it at once. A room reserved earlier
    // keeps its own maxPlayers, and the one passed here is ignored.
    if (ReserveCreate(name, maxPlayers, nowMs) == rc::ServerFull) {
      result.returnCode = rc::ServerFull;
      return result;
    }
    it = rooms_.find(name);
  }
  Room& room = it->second;
  if (!room.creatorExpected) {
    result.returnCode = rc::RoomExists;
    return result;
  }
  room.creatorExpected = false;
  result.admitted.push_back(Admit(name, room, who, op::CreateRoom));
  // Players who got here before the creator go in after it, in their order of arrival.
  std::vector<ConnectionId> held;
  held.swap(room.held);
  // With A creating and B held, A becomes actor 1 and notifies A; B becomes actor 2 and notifies A
  // and B.
  for (ConnectionId joiner : held) {
    where_.erase(joiner);
    result.admitted.push_back(Admit(name, room, joiner, op::JoinRoom));
  }
  return result;
}

GameEntryResult RoomRegistry::Join(const std::string& name, ConnectionId who) {
  GameEntryResult result;
  if (where_.count(who) != 0) {
    result.returnCode = rc::NotAllowedHere;
    return result;
  }
  const auto it = rooms_.find(name);
  if (it == rooms_.end()) {
    result.returnCode = rc::NoSuchRoom;
    return result;
  }
  Room& room = it->second;
  // The creator's kept place counts: with maxPlayers 2, one held joiner and the expected creator
  // make 2, so a second joiner gets RoomFull.
  if (room.closed || room.Taken() >= static_cast<size_t>(room.maxPlayers)) {
    result.returnCode = rc::RoomFull;
    return result;
  }
  if (room.creatorExpected) {
    room.held.push_back(who);
    where_[who] = &*it;
    result.held = true;
    return result;
  }
  result.admitted.push_back(Admit(name, room, who, op::JoinRoom));
  return result;
}

LeaveResult RoomRegistry::Leave(ConnectionId who) {
  LeaveResult result;
  const auto where = where_.find(who);
  if (where == where_.end()) return result;
  // seat stays usable after its where_ entry goes, because the room itself is erased at the very
  // end, if at all.
  RoomEntry& seat = *where->second;
  where_.erase(where);
  result.room = seat.first;
  Room& room = seat.second;
  const auto held = std::find(room.held.begin(), room.held.end(), who);
  if (held != room.held.end()) {
    room.held.erase(held);
  } else {
    const auto actor = std::find_if(room.actors.begin(), room.actors.end(),
                                    [who](const auto& entry) { return entry.first == who; });
    result.wasInRoom = true;
    result.actorNumber = actor->second;
    room.actors.erase(actor);
    for (const auto& [connection, number] : room.actors) result.remaining.push_back(connection);
  }
  RemoveIfEmpty(result.room, &result.roomRemoved);
  return result;
}

// Joiners are held as long as a creator is expected, so a room whose deadline passed has no actors
// and is removed here. A reservation made at 1000 with reservationMs_ 5000 ends at exactly 6000.
ExpiryResult RoomRegistry::Expire(int64_t nowMs) {
  ExpiryResult result;
  std::vector<std::string> names;
  for (auto& [name, room] : rooms_) {
    if (room.creatorExpected && room.creatorDeadline <= nowMs) {
      room.creatorExpected = false;
      for (ConnectionId joiner : room.held) {
        result.refused.push_back({joiner, name});
        where_.erase(joiner);
      }
      room.held.clear();
    }
    if (room.Empty()) names.push_back(name);
  }
  // Erasing waits until the loop is over, as it would invalidate the iterator the loop stands on.
  for (const std::string& name : names) Erase(rooms_.find(name));
  result.removedRooms = std::move(names);
  return result;
}

RoomStatus RoomRegistry::Status(const std::string& name) const {
  const auto it = rooms_.find(name);
  if (it == rooms_.end()) return {};
  return {true, static_cast<int>(it->second.actors.size()), it->second.closed};
}

std::vector<std::string> RoomRegistry::Names() const {
  std::vector<std::string> names;
  names.reserve(rooms_.size());
  for (const auto& [name, room] : rooms_) names.push_back(name);
  return names;
}

std::vector<ConnectionId> RoomRegistry::Others(ConnectionId who) const {
  std::vector<ConnectionId> others;
  const auto where = where_.find(who);
  if (where == where_.end()) return others;
  for (const auto& [connection, actor] : where->second->second.actors) {
    if (connection != who) others.push_back(connection);
  }
  return others;
}

void RoomRegistry::RemoveIfEmpty(const std::string& name, bool* removed) {
  const auto it = rooms_.find(name);
  *removed = it != rooms_.end() && it->second.Empty();
  if (*removed) Erase(it);
}

void RoomRegistry::Erase(std::unordered_map<std::string, Room>::iterator room) {
  // Removals must pass through here, or fullRooms_ would go on counting a room that is gone.
  if (room->second.closed) --fullRooms_;
  rooms_.erase(room);
}

}  // namespace orv::relay_server
