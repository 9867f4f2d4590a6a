// A game server's rooms: the players in each, and those waiting for a room's creator.
// Pure bookkeeping without I/O; the caller passes the time and sends what the results say.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <string>
#include <vector>

namespace orv::relay_server {

using ConnectionId = uint64_t;

// A player let into a room, with the players who must hear of it (the player-joined event),
// in the order the events must go out.
struct Admission {
  ConnectionId connection = 0;
  int actorNumber = 0;
  uint8_t operation = 0;  // the game-server operation being answered (join or create)
  std::string room;
  std::vector<ConnectionId> notify;
};

// A held game-server join refused because its room's creator never arrived.
struct Refusal {
  ConnectionId connection = 0;
  std::string room;
};

struct GameEntryResult {
  int16_t returnCode = 0;
  bool held = false;  // the answer waits for the room's creator
  std::vector<Admission> admitted;
};

struct LeaveResult {
  bool wasInRoom = false;
  std::string room;
  int actorNumber = 0;
  std::vector<ConnectionId> remaining;
  bool roomRemoved = false;
};

struct ExpiryResult {
  std::vector<Refusal> refused;
  std::vector<std::string> removedRooms;
};

// What the game server tells the master about one room.
struct RoomStatus {
  bool exists = false;
  int players = 0;
  bool closed = false;
};

class RoomRegistry {
 public:
  RoomRegistry(int maxRooms, int64_t reservationMs) : maxRooms_(maxRooms), reservationMs_(reservationMs) {}

  // Makes a room whose creator is expected within the reservation time: a joiner who
  // arrives first waits there for it.
  int16_t ReserveCreate(const std::string& room, int maxPlayers, int64_t nowMs);

  // Game server entries.
  GameEntryResult Create(const std::string& room, int maxPlayers, ConnectionId who, int64_t nowMs);
  GameEntryResult Join(const std::string& room, ConnectionId who);

  // The connection leaves its room, or gives up a held join.
  LeaveResult Leave(ConnectionId who);
  // Drops reservations and creator places whose time ran out.
  ExpiryResult Expire(int64_t nowMs);

  // The other players in who's room; empty when who is in no room.
  std::vector<ConnectionId> Others(ConnectionId who) const;
  bool IsInRoom(ConnectionId who) const { return where_.count(who) != 0; }
  bool Exists(const std::string& room) const { return rooms_.count(room) != 0; }
  RoomStatus Status(const std::string& room) const;
  size_t RoomCount() const { return rooms_.size(); }
  // The names of every room, in no particular order.
  std::vector<std::string> Names() const;
  // Rooms whose places were all taken at some point: those whose players play.
  size_t FullRooms() const { return fullRooms_; }

 private:
  struct Room {
    int maxPlayers = 2;
    bool creatorExpected = false;
    int64_t creatorDeadline = 0;
    std::vector<std::pair<ConnectionId, int>> actors;
    std::vector<ConnectionId> held;
    int nextActor = 1;
    // Once full, a room takes nobody new: a player left alone there is about to leave too.
    bool closed = false;

    size_t Taken() const {
      return actors.size() + held.size() + (creatorExpected ? 1 : 0);
    }
    bool Empty() const { return Taken() == 0; }
  };

  Admission Admit(const std::string& name, Room& room, ConnectionId who, uint8_t operation);
  void RemoveIfEmpty(const std::string& name, bool* removed);
  void Erase(std::unordered_map<std::string, Room>::iterator room);

  int maxRooms_;
  int64_t reservationMs_;
  std::unordered_map<std::string, Room> rooms_;
  // Connections in a room or held for one. Elements of an unordered_map keep their address
  // until erased, and a room is only erased once nobody is in it or held for it.
  using RoomEntry = std::pair<const std::string, Room>;
  std::unordered_map<ConnectionId, RoomEntry*> where_;
  size_t fullRooms_ = 0;  // rooms_ that are closed
};

}  // namespace orv::relay_server
