// libFuzzer target for the relay's room registry under any sequence of master
// reservations, game-server entries, leaves and expiries. A model kept from the results
// alone must agree with the registry after every step: who is in a room or held for one,
// who shares a room, at most maxPlayers players and distinct actor numbers in a room, and
// never more rooms than the limit.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "servers/relay/rooms/RoomRegistry.h"

using namespace orv::relay_server;

namespace {

constexpr int kMaxRooms = 3;
constexpr int64_t kReservationMs = 1000;
constexpr ConnectionId kConnections = 8;
constexpr int kRoomNames = 4;
constexpr int kNowhere = -1;

// Built once: a string per step would cost more than the registry's own work.
const std::array<std::string, kRoomNames> kRooms = {"Room0", "Room1", "Room2", "Room3"};

void Check(bool ok, const char* why) {
  if (ok) return;
  std::fprintf(stderr, "room registry fuzzer: %s\n", why);
  std::abort();
}

int RoomIndex(const std::string& room) {
  const auto it = std::find(kRooms.begin(), kRooms.end(), room);
  Check(it != kRooms.end(), "the registry names a room nobody asked for");
  return static_cast<int>(it - kRooms.begin());
}

// Kept in fixed arrays indexed by connection and room, so that checking after every step
// costs no allocation.
struct Model {
  std::array<int, kConnections + 1> inRoom;
  std::array<int, kConnections + 1> held;
  std::array<std::vector<int>, kRoomNames> actorsUsed;

  Model() {
    inRoom.fill(kNowhere);
    held.fill(kNowhere);
  }
  int PlayersIn(int room) const {
    return static_cast<int>(std::count(inRoom.begin() + 1, inRoom.end(), room));
  }
  void Admit(const Admission& admission) {
    Check(admission.connection >= 1 && admission.connection <= kConnections, "a player nobody sent was admitted");
    Check(inRoom[admission.connection] == kNowhere, "a player was admitted twice");
    const int room = RoomIndex(admission.room);
    std::vector<int>& used = actorsUsed[room];
    Check(std::find(used.begin(), used.end(), admission.actorNumber) == used.end(),
          "an actor number was given twice in a room");
    used.push_back(admission.actorNumber);
    inRoom[admission.connection] = room;
    held[admission.connection] = kNowhere;
    Check(std::find(admission.notify.begin(), admission.notify.end(), admission.connection) != admission.notify.end(),
          "an admitted player is not told of its own arrival");
  }
  void Entry(const GameEntryResult& result, ConnectionId who, int room) {
    if (result.held) held[who] = room;
    for (const Admission& admission : result.admitted) Admit(admission);
  }
};

void CheckAgreement(const RoomRegistry& rooms, const Model& model) {
  Check(rooms.RoomCount() <= static_cast<size_t>(kMaxRooms), "more rooms than the limit");
  std::vector<ConnectionId> expected;
  for (ConnectionId c = 1; c <= kConnections; ++c) {
    const int room = model.inRoom[c];
    Check(rooms.IsInRoom(c) == (room != kNowhere || model.held[c] != kNowhere),
          "the registry and the results disagree on a player");
    if (room == kNowhere) continue;
    expected.clear();
    for (ConnectionId other = 1; other <= kConnections; ++other) {
      if (other != c && model.inRoom[other] == room) expected.push_back(other);
    }
    std::vector<ConnectionId> others = rooms.Others(c);
    std::sort(others.begin(), others.end());
    Check(others == expected, "a player's room-mates are not the players admitted to its room");
  }
  size_t full = 0;
  for (int room = 0; room < kRoomNames; ++room) {
    Check(model.PlayersIn(room) <= 2, "a room holds more than two players");
    full += rooms.Status(kRooms[room]).closed ? 1 : 0;
  }
  Check(rooms.FullRooms() == full, "the count of full rooms disagrees with the rooms closed");
}

}  // namespace

// Each step is three bytes: operation, room (4 names), connection or players or time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoomRegistry rooms(kMaxRooms, kReservationMs);
  Model model;
  int64_t now = 0;
  for (size_t at = 0; at + 3 <= size; at += 3) {
    const int roomIndex = data[at + 1] % kRoomNames;
    const std::string& room = kRooms[roomIndex];
    const ConnectionId who = 1 + data[at + 2] % kConnections;
    const int maxPlayers = 1 + data[at + 2] % 2;
    switch (data[at] % 6) {
      case 0: {
        const RoomStatus status = rooms.Status(room);
        const int in = model.PlayersIn(roomIndex);
        Check(status.players == in, "a room's status disagrees with the players admitted to it");
        Check(status.exists || in == 0, "players are in a room that does not exist");
        break;
      }
      case 1:
        rooms.ReserveCreate(room, maxPlayers, now);
        break;
      case 2:
        model.Entry(rooms.Create(room, maxPlayers, who, now), who, roomIndex);
        break;
      case 3:
        model.Entry(rooms.Join(room, who), who, roomIndex);
        break;
      case 4: {
        const LeaveResult left = rooms.Leave(who);
        Check(std::find(left.remaining.begin(), left.remaining.end(), who) == left.remaining.end(),
              "a player who left is still counted in its room");
        Check(left.wasInRoom == (model.inRoom[who] != kNowhere), "a leave disagrees on whether the player was in");
        model.inRoom[who] = kNowhere;
        model.held[who] = kNowhere;
        if (left.roomRemoved) model.actorsUsed[RoomIndex(left.room)].clear();
        break;
      }
      case 5: {
        now += data[at + 2] * 10;
        const ExpiryResult expired = rooms.Expire(now);
        for (const Refusal& refusal : expired.refused) {
          Check(refusal.connection >= 1 && refusal.connection <= kConnections &&
                    model.held[refusal.connection] != kNowhere,
                "a join was refused that was not held");
          model.held[refusal.connection] = kNowhere;
        }
        for (const std::string& removed : expired.removedRooms) model.actorsUsed[RoomIndex(removed)].clear();
        break;
      }
    }
    CheckAgreement(rooms, model);
  }
  return 0;
}
