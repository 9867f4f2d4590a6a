/*
 * Drives the registry through room creation, joining, leaving and expiry, with connection ids and
 * times passed in as plain numbers, so no network or real clock takes part. Each test builds its
 * own registry and reads its state back through result structs and queries.
 */
#include <gtest/gtest.h>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/rooms/RoomRegistry.h"

using namespace orv::relay_server;

namespace rc = orv::wire::relay::rc;

TEST(RoomRegistry, HeldJoinerIsRefusedWhenTheCreatorNeverArrives) {
  RoomRegistry rooms(10, 15000);
  ASSERT_EQ(rooms.ReserveCreate("Room0", 2, 0), rc::Ok);
  const GameEntryResult held = rooms.Join("Room0", 7);
  EXPECT_TRUE(held.held);
  // The reservation was made at time 0 with a limit of 15000, so a call at exactly 15000 already
  // expires it: the bound is inclusive.
  const ExpiryResult expired = rooms.Expire(15000);
  ASSERT_EQ(expired.refused.size(), 1u);
  EXPECT_EQ(expired.refused[0].connection, 7u);
  EXPECT_EQ(expired.removedRooms, std::vector<std::string>{"Room0"});
  EXPECT_FALSE(rooms.IsInRoom(7));
}

TEST(RoomRegistry, AFullRoomTakesNobodyNewAfterAPlayerLeaves) {
  RoomRegistry rooms(10, 15000);
  rooms.Create("Room0", 2, 1, 0);
  ASSERT_EQ(rooms.Join("Room0", 2).admitted.size(), 1u);
  const LeaveResult left = rooms.Leave(2);
  EXPECT_EQ(left.remaining, std::vector<ConnectionId>{1});
  EXPECT_FALSE(left.roomRemoved);
  EXPECT_EQ(rooms.Status("Room0").players, 1);
  // Having been full closes the room for good: with one of two places free, connection 3 still
  // gets RoomFull.
  EXPECT_TRUE(rooms.Status("Room0").closed);
  EXPECT_EQ(rooms.Join("Room0", 3).returnCode, rc::RoomFull);
  EXPECT_TRUE(rooms.Leave(1).roomRemoved);
  EXPECT_EQ(rooms.RoomCount(), 0u);
  EXPECT_FALSE(rooms.Status("Room0").exists);
}

TEST(RoomRegistry, OneRoomAtATimePerConnection) {
  RoomRegistry rooms(10, 15000);
  rooms.Create("Room0", 2, 1, 0);
  EXPECT_EQ(rooms.Create("Room1", 2, 1, 0).returnCode, rc::NotAllowedHere);
  EXPECT_EQ(rooms.Join("Room0", 1).returnCode, rc::NotAllowedHere);
  EXPECT_TRUE(rooms.Others(1).empty());
}
