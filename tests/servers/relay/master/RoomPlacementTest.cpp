// The master's placement of rooms on game servers, with the time passed in.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/master/RoomPlacement.h"

using namespace orv::relay_server;

namespace rc = orv::wire::relay::rc;
using orv::relay_server::to_master::RoomNotice;
using orv::relay_server::to_master::ServerReport;

namespace {

constexpr int64_t kQuietMs = 5000;
constexpr int64_t kTicketMs = 15000;

ServerReport Server(const std::string& id, int busyPermille = 0) {
  return {.serverId = id, .address = id + ".example:5056", .busyPermille = busyPermille, .rooms = 0, .players = 0};
}

}  // namespace

TEST(RoomPlacement, TicketsThatRunOutFreeTheirPlace) {
  RoomPlacement rooms(10, {.maxBusyPercent = 80}, kQuietMs, kTicketMs);
  rooms.Report(Server("a"), 0);
  const PlacedRoom created = rooms.Create("Room0", 2, "p1", 0);
  ASSERT_EQ(created.returnCode, rc::Ok);
  ASSERT_EQ(rooms.Join("Room0", "p2", 0).returnCode, rc::Ok);
  EXPECT_EQ(rooms.Join("Room0", "p3", 1000).returnCode, rc::RoomFull);
  rooms.Notice({.serverId = "a", .room = created.room, .players = 1, .admittedPlayer = "p1"});
  rooms.Report(Server("a"), kTicketMs - 1000);
  rooms.Expire(kTicketMs);
  EXPECT_EQ(rooms.RoomCount(), 1u) << "the creator is in";
  EXPECT_EQ(rooms.Join("Room0", "p4", kTicketMs + 1).returnCode, rc::Ok) << "the joiner never came";
}

TEST(RoomPlacement, ARoomNobodyArrivedInEndsWithItsTickets) {
  RoomPlacement rooms(10, {.maxBusyPercent = 80}, 60000, kTicketMs);
  rooms.Report(Server("a"), 0);
  ASSERT_EQ(rooms.Create("Room0", 2, "p1", 0).returnCode, rc::Ok);
  EXPECT_EQ(rooms.Create("Room0", 2, "p2", 0).returnCode, rc::RoomExists);
  rooms.Expire(kTicketMs);
  EXPECT_EQ(rooms.RoomCount(), 0u);
  EXPECT_EQ(rooms.Create("Room0", 2, "p3", kTicketMs).returnCode, rc::Ok);
}

TEST(RoomPlacement, AClosedOrEndedRoomTakesNobodyNew) {
  RoomPlacement rooms(10, {.maxBusyPercent = 80}, 60000, kTicketMs);
  rooms.Report(Server("a"), 0);
  const PlacedRoom created = rooms.Create("Room0", 2, "p1", 0);
  rooms.Notice({.serverId = "a", .room = created.room, .players = 1, .closed = true, .admittedPlayer = "p1"});
  EXPECT_EQ(rooms.Join("Room0", "p2", 0).returnCode, rc::RoomFull);
  rooms.Notice({.serverId = "b", .room = created.room, .ended = true, .admittedPlayer = ""});
  EXPECT_EQ(rooms.RoomCount(), 1u) << "only the room's own server may end it";
  rooms.Notice({.serverId = "a", .room = created.room, .ended = true, .admittedPlayer = ""});
  EXPECT_EQ(rooms.Join("Room0", "p3", 0).returnCode, rc::NoSuchRoom);
}

TEST(RoomPlacement, RoomsGoToTheLeastLoadedLiveServer) {
  RoomPlacement rooms(100, {.maxBusyPercent = 80}, kQuietMs, kTicketMs);
  EXPECT_EQ(rooms.Create("Room0", 2, "p0", 0).returnCode, rc::ServerFull) << "no game server yet";
  rooms.Report(Server("a"), 0);
  rooms.Report(Server("b"), 0);
  std::multiset<std::string> placed;
  for (int i = 0; i < 6; ++i) placed.insert(rooms.Create("Room" + std::to_string(i), 2, "p", 0).serverId);
  EXPECT_EQ(placed.count("a"), 3u) << "servers about as busy share rooms by count";
  EXPECT_EQ(placed.count("b"), 3u);

  rooms.Report(Server("a", 700), 1000);
  rooms.Report(Server("b", 100), 1000);
  EXPECT_EQ(rooms.Create("Busy", 2, "p", 1000).serverId, "b") << "the busier server is passed over";
  rooms.Report(Server("a", 850), 1000);
  rooms.Report(Server("b", 900), 1000);
  EXPECT_EQ(rooms.Create("Over", 2, "p", 1000).returnCode, rc::ServerFull) << "no server near capacity takes rooms";

  rooms.Report(Server("b"), 5000);
  const std::vector<std::string> quiet = rooms.Expire(1000 + kQuietMs + 1);
  EXPECT_EQ(quiet, std::vector<std::string>{"a"});
  EXPECT_EQ(rooms.LiveServers(), 1u);
  EXPECT_EQ(rooms.RoomCount(), 4u) << "the quiet server's three rooms are gone";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rooms.Create("Late" + std::to_string(i), 2, "p", 6100).serverId, "b");
}

TEST(RoomPlacement, ALimitOf100PlacesRoomsOnASaturatedServer) {
  RoomPlacement rooms(100, {.maxBusyPercent = 100}, kQuietMs, kTicketMs);
  rooms.Report(Server("a", 1000), 0);
  EXPECT_EQ(rooms.Create("Room0", 2, "p0", 0).serverId, "a");
}

// A game server's report cannot show the rooms placed on it after it was sent, nor those
// whose players arrived since: the master prices them as the server would, by the same
// rule, until a report covers them. A burst of creates between two reports stops at the
// limit instead of following a reading that predates it.
TEST(RoomPlacement, RoomsAReportCannotShowArePricedUntilOneDoes) {
  RoomPlacement rooms(100000, {.maxBusyPercent = 80}, 60000, kTicketMs);
  ServerReport report = Server("a", 300);
  report.roomCostPpm = 1500;  // a playing room takes 0.15% of the time
  rooms.Report(report, 0);
  // 0.3 + (placed + 1) * 0.0015 stays under 0.8 for 333 rooms.
  std::vector<std::string> placed;
  for (int i = 0; i < 400; ++i) {
    const PlacedRoom room = rooms.Create("Room" + std::to_string(i), 2, "p", 0);
    if (room.returnCode == rc::Ok) placed.push_back(room.room);
  }
  ASSERT_EQ(placed.size(), 333u);
  EXPECT_NEAR(rooms.LoadOf("a").Projected(), 0.3 + 333 * 0.0015, 1e-9);

  for (size_t i = 0; i < 100; ++i) {
    rooms.Notice({.serverId = "a", .room = placed[i], .players = 2, .closed = true, .admittedPlayer = "p"});
  }
  EXPECT_EQ(rooms.Create("Arrived", 2, "p", 0).returnCode, rc::ServerFull)
      << "rooms whose players arrived after the report still count";
  report.unseenRooms = 100;  // the server has them, but its meter does not show them yet
  rooms.Report(report, 1000);
  EXPECT_NEAR(rooms.LoadOf("a").Projected(), 0.3 + 333 * 0.0015, 1e-9) << "each room counted once";
  EXPECT_EQ(rooms.Create("Reported", 2, "p", 1000).returnCode, rc::ServerFull);

  // The meter shows the hundred rooms now; the rest never saw a player and run out.
  report.busyPermille = 450;
  report.unseenRooms = 0;
  rooms.Report(report, kTicketMs - 1);
  EXPECT_EQ(rooms.Create("Waiting", 2, "p", kTicketMs - 1).returnCode, rc::ServerFull);
  rooms.Expire(kTicketMs + 1);
  EXPECT_EQ(rooms.RoomCount(), 100u);
  EXPECT_NEAR(rooms.LoadOf("a").Projected(), 0.45, 1e-9);
  EXPECT_EQ(rooms.Create("Freed", 2, "p", kTicketMs + 1).returnCode, rc::Ok);
}

TEST(RoomPlacement, TheServerWithTheLowerProjectionGetsTheRoom) {
  RoomPlacement rooms(100, {.maxBusyPercent = 80}, kQuietMs, kTicketMs);
  ServerReport a = Server("a", 100), b = Server("b", 300);
  a.unseenRooms = 400;  // measured idle, but with 400 rooms about to play
  a.roomCostPpm = b.roomCostPpm = 1000;
  rooms.Report(a, 0);
  rooms.Report(b, 0);
  EXPECT_EQ(rooms.Create("Room0", 2, "p", 0).serverId, "b");
}

// A game server whose datagrams wait past the limit takes no new room, however idle its
// busy share: the master judges by both, as the game server itself does.
TEST(RoomPlacement, AServerWhoseDatagramsWaitTooLongIsPassedOver) {
  RoomPlacement rooms(100, {.maxBusyPercent = 80, .maxWaitUs = 2000}, kQuietMs, kTicketMs);
  ServerReport a = Server("a", 100), b = Server("b", 500);
  a.waitUs = 2000;
  b.waitUs = 1900;
  rooms.Report(a, 0);
  rooms.Report(b, 0);
  EXPECT_EQ(rooms.Create("Room0", 2, "p", 0).serverId, "b") << "the idler server keeps its players waiting";
  b.waitUs = 6000;
  rooms.Report(b, 1000);
  EXPECT_EQ(rooms.Create("Room1", 2, "p", 1000).returnCode, rc::ServerFull);
  a.waitUs = 300;
  rooms.Report(a, 1000);
  EXPECT_EQ(rooms.Create("Room2", 2, "p", 1000).serverId, "a");
}

// The wait a report carries is read only when it is a number a game server could have
// measured; anything else refuses the whole report.
TEST(RoomPlacement, AReportIsReadOnlyWithAWaitInRange) {
  namespace to_master = orv::relay_server::to_master;
  using orv::wire::Value;
  struct Case {
    const char* name;
    std::optional<Value> wait;
    bool read;
  };
  for (const Case& c : {
           Case{"none measured", Value::Int32(0), true},
           Case{"measured", Value::Int32(2500), true},
           Case{"a minute", Value::Int32(to_master::kMaxReportedWaitUs), true},
           Case{"missing", std::nullopt, false},
           Case{"negative", Value::Int32(-1), false},
           Case{"over a minute", Value::Int32(to_master::kMaxReportedWaitUs + 1), false},
           Case{"not an int32", Value::String("2500"), false},
       }) {
    orv::wire::Message message = to_master::ReportMessage(Server("a", 100));
    message.parameters.erase(to_master::key::WaitUs);
    if (c.wait) message.parameters[to_master::key::WaitUs] = *c.wait;
    ServerReport read;
    EXPECT_EQ(to_master::ReadReport(message, read), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(read.waitUs, c.wait->Number()) << c.name;
    }
  }
}

namespace {

using orv::relay_server::to_master::RoomCensusPage;

RoomCensusPage CensusPage(int32_t census, int page, int pages, std::vector<std::string> names) {
  return {.serverId = "a", .census = census, .page = page, .pages = pages, .rooms = std::move(names)};
}

// Places name and has its creator arrive in it; its name on the game server.
std::string ArrivedRoom(RoomPlacement& rooms, const std::string& name, const std::string& serverId = "a") {
  const PlacedRoom placed = rooms.Create(name, 2, "p-" + name, 0);
  EXPECT_EQ(placed.serverId, serverId) << name;
  rooms.Notice({.serverId = placed.serverId, .room = placed.room, .players = 1, .admittedPlayer = "p-" + name});
  return placed.room;
}

}  // namespace

// A whole census removes the rooms a player had arrived in that it no longer names, and
// only those: rooms still awaiting their first player are left to their tickets, another
// server's rooms to its own census, and names the master never placed are ignored.
TEST(RoomPlacement, AWholeCensusRemovesTheArrivedRoomsItDoesNotName) {
  RoomPlacement rooms(100, {.maxBusyPercent = 80}, 60000, kTicketMs);
  rooms.Report(Server("a"), 0);
  const std::string kept = ArrivedRoom(rooms, "Kept");
  const std::string gone = ArrivedRoom(rooms, "Gone");
  ASSERT_EQ(rooms.Create("Awaited", 2, "p", 0).returnCode, rc::Ok);
  rooms.Report(Server("b"), 0);
  rooms.Report(Server("a", 950), 0);
  ArrivedRoom(rooms, "Elsewhere", "b");

  const CensusOutcome first = rooms.Census(CensusPage(1, 0, 2, {kept}));
  EXPECT_FALSE(first.complete);
  EXPECT_TRUE(first.removed.empty()) << "half a census removes nothing";
  const CensusOutcome last = rooms.Census(CensusPage(1, 1, 2, {"a room the master never placed"}));
  EXPECT_TRUE(last.complete);
  EXPECT_FALSE(last.outOfOrder);
  ASSERT_EQ(last.removed.size(), 1u);
  EXPECT_EQ(last.removed[0].name, "Gone");
  EXPECT_EQ(last.removed[0].room, gone);
  EXPECT_EQ(rooms.Join("Gone", "q", 0).returnCode, rc::NoSuchRoom);
  EXPECT_EQ(rooms.Join("Kept", "q", 0).returnCode, rc::Ok);
  EXPECT_EQ(rooms.Join("Awaited", "q", 0).returnCode, rc::Ok);
  EXPECT_EQ(rooms.Join("Elsewhere", "q", 0).returnCode, rc::Ok);
  EXPECT_EQ(rooms.RoomCount(), 3u);

  // The place the lost room held is free for a new one.
  rooms.Report(Server("a"), 1000);
  EXPECT_EQ(rooms.Create("Gone", 2, "p", 1000).returnCode, rc::Ok);
}

// Notices and census pages come in the order the game server sent them, so what it did
// after taking a census shows in the notices after the census's pages.
TEST(RoomPlacement, ACensusJudgesOnlyTheRoomsArrivedBeforeItBegan) {
  RoomPlacement rooms(100, {.maxBusyPercent = 80}, 60000, kTicketMs);
  rooms.Report(Server("a"), 0);
  const std::string before = ArrivedRoom(rooms, "Before");
  const std::string ended = ArrivedRoom(rooms, "Ended");
  const PlacedRoom during = rooms.Create("During", 2, "p", 0);
  rooms.Census(CensusPage(1, 0, 2, {before, ended}));
  rooms.Notice({.serverId = "a", .room = during.room, .players = 1, .admittedPlayer = "p"});
  rooms.Notice({.serverId = "a", .room = ended, .ended = true, .admittedPlayer = ""});
  const CensusOutcome outcome = rooms.Census(CensusPage(1, 1, 2, {}));
  EXPECT_TRUE(outcome.complete);
  EXPECT_TRUE(outcome.removed.empty());
  EXPECT_EQ(rooms.Join("During", "q", 0).returnCode, rc::Ok) << "arrived after the census was taken";
  EXPECT_EQ(rooms.Join("Ended", "q", 0).returnCode, rc::NoSuchRoom);

  const CensusOutcome next = rooms.Census(CensusPage(2, 0, 1, {before}));
  ASSERT_EQ(next.removed.size(), 1u) << "the next census judges it";
  EXPECT_EQ(next.removed[0].name, "During");
}

// A census counts only whole, its pages in order; one that breaks off is dropped, with
// whatever page broke into it unless that page begins a census of its own.
TEST(RoomPlacement, OnlyACensusWhosePagesComeInOrderCounts) {
  struct Case {
    const char* name;
    std::vector<RoomCensusPage> pages;  // the lost room's name is in none of them
    bool removes;
  };
  const std::vector<Case> cases = {
      {"whole", {CensusPage(7, 0, 2, {}), CensusPage(7, 1, 2, {})}, true},
      {"a page skipped", {CensusPage(7, 0, 3, {}), CensusPage(7, 2, 3, {})}, false},
      {"a page twice", {CensusPage(7, 0, 2, {}), CensusPage(7, 0, 2, {})}, false},
      {"no first page", {CensusPage(7, 1, 2, {})}, false},
      {"the count changed", {CensusPage(7, 0, 2, {}), CensusPage(7, 1, 3, {})}, false},
      {"another census's last page", {CensusPage(7, 0, 2, {}), CensusPage(8, 1, 2, {})}, false},
      {"broken off by a whole census", {CensusPage(7, 0, 3, {}), CensusPage(8, 0, 1, {})}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomPlacement rooms(100, {.maxBusyPercent = 80}, 60000, kTicketMs);
    rooms.Report(Server("a"), 0);
    ArrivedRoom(rooms, "Lost");
    bool outOfOrder = false;
    for (const RoomCensusPage& page : c.pages) outOfOrder |= rooms.Census(page).outOfOrder;
    EXPECT_EQ(rooms.Exists("Lost"), !c.removes);
    EXPECT_EQ(outOfOrder, c.name != std::string("whole"));
  }
}
