// libFuzzer target for the relay's room registry under any sequence of master
// reservations, game-server entries, leaves and expiries. A model kept from the results
// alone must agree with the registry after every step: who is in a room or held for one,
// who shares a room, at most maxPlayers players and distinct actor numbers in a room, and
// never more rooms than the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "servers/relay/rooms/RoomRegistry.h"

using namespace orv::relay_server;

namespace {

constexpr int kMaxRooms = 3;
constexpr int64_t kReservationMs = 1000;
constexpr ConnectionId kConnections = 8;

void Check(bool ok, const char* why) {
  if (ok) return;
  std::fprintf(stderr, "room registry fuzzer: %s\n", why);
  std::abort();
}

struct Model {
  std::map<ConnectionId, std::string> inRoom;
  std::map<ConnectionId, std::string> held;
  std::map<std::string, std::set<int>> actorsUsed;

  void Admit(const Admission& admission) {
    Check(!inRoom.count(admission.connection), "a player was admitted twice");
    Check(actorsUsed[admission.room].insert(admission.actorNumber).second, "an actor number was given twice in a room");
    inRoom[admission.connection] = admission.room;
    held.erase(admission.connection);
    Check(std::find(admission.notify.begin(), admission.notify.end(), admission.connection) != admission.notify.end(),
          "an admitted player is not told of its own arrival");
  }
  void Entry(const GameEntryResult& result, ConnectionId who, const std::string& room) {
    if (result.held) held[who] = room;
    for (const Admission& admission : result.admitted) Admit(admission);
  }
};

void CheckAgreement(const RoomRegistry& rooms, const Model& model) {
  Check(rooms.RoomCount() <= static_cast<size_t>(kMaxRooms), "more rooms than the limit");
  std::map<std::string, size_t> players;
  for (ConnectionId c = 1; c <= kConnections; ++c) {
    const bool in = model.inRoom.count(c) != 0;
    Check(rooms.IsInRoom(c) == (in || model.held.count(c) != 0), "the registry and the results disagree on a player");
    if (!in) continue;
    const std::string& room = model.inRoom.at(c);
    ++players[room];
    std::vector<ConnectionId> expected;
    for (const auto& [other, otherRoom] : model.inRoom) {
      if (other != c && otherRoom == room) expected.push_back(other);
    }
    std::vector<ConnectionId> others = rooms.Others(c);
    std::sort(others.begin(), others.end());
    Check(others == expected, "a player's room-mates are not the players admitted to its room");
  }
  for (const auto& [room, count] : players) Check(count <= 2, "a room holds more than two players");
  size_t full = 0;
  for (int i = 0; i < 4; ++i) full += rooms.Status("Room" + std::to_string(i)).closed ? 1 : 0;
  Check(rooms.FullRooms() == full, "the count of full rooms disagrees with the rooms closed");
}

}  // namespace

// Each step is three bytes: operation, room (4 names), connection or players or time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoomRegistry rooms(kMaxRooms, kReservationMs);
  Model model;
  int64_t now = 0;
  for (size_t at = 0; at + 3 <= size; at += 3) {
    const std::string room = "Room" + std::to_string(data[at + 1] % 4);
    const ConnectionId who = 1 + data[at + 2] % kConnections;
    const int maxPlayers = 1 + data[at + 2] % 2;
    switch (data[at] % 6) {
      case 0: {
        const RoomStatus status = rooms.Status(room);
        int in = 0;
        for (const auto& [connection, itsRoom] : model.inRoom) in += itsRoom == room ? 1 : 0;
        Check(status.players == in, "a room's status disagrees with the players admitted to it");
        Check(status.exists || in == 0, "players are in a room that does not exist");
        break;
      }
      case 1:
        rooms.ReserveCreate(room, maxPlayers, now);
        break;
      case 2:
        model.Entry(rooms.Create(room, maxPlayers, who, now), who, room);
        break;
      case 3:
        model.Entry(rooms.Join(room, who), who, room);
        break;
      case 4: {
        const LeaveResult left = rooms.Leave(who);
        Check(std::find(left.remaining.begin(), left.remaining.end(), who) == left.remaining.end(),
              "a player who left is still counted in its room");
        Check(left.wasInRoom == (model.inRoom.count(who) != 0), "a leave disagrees on whether the player was in");
        model.inRoom.erase(who);
        model.held.erase(who);
        if (left.roomRemoved) model.actorsUsed.erase(left.room);
        break;
      }
      case 5: {
        now += data[at + 2] * 10;
        const ExpiryResult expired = rooms.Expire(now);
        for (const Refusal& refusal : expired.refused) {
          Check(model.held.count(refusal.connection) != 0, "a join was refused that was not held");
          model.held.erase(refusal.connection);
        }
        for (const std::string& removed : expired.removedRooms) model.actorsUsed.erase(removed);
        break;
      }
    }
    CheckAgreement(rooms, model);
  }
  return 0;
}
