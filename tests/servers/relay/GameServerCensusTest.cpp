// The master keeps its rooms in step with its game servers: a room whose end notice never
// came is dropped by the next whole census, and nothing else is; a game server that
// connected again keeps its rooms when its earlier connection closes. A game server played
// by the test (it holds the shared key) speaks the signed messages to a real master; a real
// game server shows that honest censuses cost no room.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/master/RoomCensus.h"
#include "servers/relay/master/ServerMessages.h"
#include "tests/servers/common/ScrapeSupport.h"
#include "tests/servers/relay/FakeGameServer.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace op = orv::wire::relay::op;
namespace rc = orv::wire::relay::rc;
namespace to_master = orv::relay_server::to_master;

namespace {

const std::string kKey = "the key of this test's master and game servers";
// Many rooms from the test's one address, as fast as it asks.
const std::vector<std::string> kManyRooms = {"--rooms-per-address", "100000", "--new-rooms-per-second", "100000"};

std::unique_ptr<RelayProcess> StartMaster(const KeyFile& key, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--role", "master", "--key-file", key.path()};
  args.insert(args.end(), kManyRooms.begin(), kManyRooms.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<RelayProcess>(args);
}

// Whether the master still sends players into the room: it answers a join with anything
// but "no such room" (the fake game server's rooms are full, their creators' tickets
// never being used).
bool Offered(const RelayProcess& master, const std::string& room) {
  return Reserve(master.MasterPort(), op::JoinRoom, room).returnCode != rc::NoSuchRoom;
}

}  // namespace

// Rooms whose end notices never came, among hundreds over several census pages: a census
// broken off by a skipped page removes nothing, the next whole one removes exactly the
// rooms that had a player and that it leaves out. A room whose arrival notice came just
// before the census that names it, and a room nobody reached yet, stay.
TEST(GameServerCensus, AWholeCensusEndsTheRoomsWhoseEndNoticeWasLost) {
  KeyFile key(kKey);
  // Every room's place held for its ticket's whole time, and as many as the rooms from the
  // test's one address: only the census and the tickets end rooms here.
  auto master = StartMaster(key, {"--metrics-bind", "127.0.0.1:0", "--transit-seconds", "15",
                                  "--reservations-per-address", "100000"});
  ASSERT_TRUE(master->Started()) << master->Log();
  FakeGameServer game(*master, "0badc0de", kKey);
  game.Report();
  ASSERT_TRUE(master->WaitForLog("game server 0badc0de at 127.0.0.1:9 takes rooms")) << master->Log();

  constexpr int kRooms = 300;
  std::vector<Reservation> rooms;
  for (int i = 0; i < kRooms; ++i) {
    // A game server not heard from for five seconds takes no new rooms.
    if (i % 20 == 0) game.Report();
    rooms.push_back(Reserve(master->MasterPort(), op::CreateRoom, "Room" + std::to_string(i)));
    ASSERT_EQ(rooms.back().returnCode, rc::Ok) << master->Log();
  }
  // Every tenth room ended without the master hearing of it.
  std::vector<std::string> standing;
  for (int i = 0; i < kRooms; ++i) {
    game.Arrived(rooms[static_cast<size_t>(i)]);
    if (i % 10 != 0) standing.push_back(rooms[static_cast<size_t>(i)].room);
  }
  ASSERT_GT(to_master::CensusPagesFor(static_cast<int>(standing.size())), 4);

  game.Page(1, 0, 3, {});
  game.Page(1, 2, 3, {});
  ASSERT_TRUE(game.WaitForMaster(*master, "room census of game server 0badc0de broken off at census 1 page 3 of 3"))
      << master->Log();
  EXPECT_TRUE(Offered(*master, "Room0")) << "a broken census removes nothing";

  game.Report();
  const Reservation late = Reserve(master->MasterPort(), op::CreateRoom, "Late");
  ASSERT_EQ(late.returnCode, rc::Ok);
  const Reservation awaited = Reserve(master->MasterPort(), op::CreateRoom, "Awaited");
  ASSERT_EQ(awaited.returnCode, rc::Ok);
  game.Arrived(late);
  standing.push_back(late.room);
  game.Census(2, standing);
  ASSERT_TRUE(game.WaitForMaster(*master, "is gone from game server 0badc0de (its census does not name "))
      << master->Log();

  for (int i = 0; i < kRooms; ++i) {
    SCOPED_TRACE("Room" + std::to_string(i));
    if (i % 20 == 0) game.Report();
    EXPECT_EQ(Offered(*master, "Room" + std::to_string(i)), i % 10 != 0);
  }
  EXPECT_TRUE(Offered(*master, "Late")) << "arrived just before the census that names it";
  EXPECT_TRUE(Offered(*master, "Awaited")) << "nobody arrived yet: left to its ticket";
  EXPECT_TRUE(game.Client().Connection().IsConnected()) << master->Log();
  const std::string scrape = GetFromOperator(master->MetricsPort(), "/metrics").body;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_master_rooms_lost_total"), kRooms / 10) << scrape;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_master_room_censuses_total{outcome=\"complete\"}"), 1) << scrape;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_master_room_censuses_total{outcome=\"broken_off\"}"), 1) << scrape;
}

// A census that no honest game server sends closes its sender, as any malformed message
// of a game server does: more pages than the master's census limit allows, more names on
// a page than fit, another server's census, one before any report, a name no room has.
TEST(GameServerCensus, AMalformedCensusClosesItsSender) {
  KeyFile key(kKey);
  // Twice the room limit, 100 rooms, fit on two pages.
  auto master = StartMaster(key, {"--max-rooms", "50"});
  ASSERT_TRUE(master->Started()) << master->Log();
  ASSERT_EQ(to_master::CensusPagesFor(100), 2);
  std::vector<std::string> tooMany;
  for (int i = 0; i <= to_master::kCensusRoomsPerPage; ++i) tooMany.push_back("Room" + std::to_string(i));
  struct Case {
    const char* name;
    bool reports;
    std::function<void(FakeGameServer&)> census;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"more pages than the limit needs", true, [](FakeGameServer& g) { g.Page(1, 0, 3, {}); },
       "room census of more pages than its room limit needs"},
      {"too many names on a page", true, [&](FakeGameServer& g) { g.Page(1, 0, 1, tooMany); },
       "room census page with too many names"},
      {"another server's census", true,
       [](FakeGameServer& g) {
         g.Send(to_master::RoomCensusMessage({.serverId = "someone else", .census = 1, .page = 0, .pages = 1,
                                              .rooms = {}}));
       },
       "refused as a game server: server id changed"},
      {"a census before any report", false, [](FakeGameServer& g) { g.Page(1, 0, 1, {}); },
       "room census before a report"},
      {"a name with a line break", true, [](FakeGameServer& g) { g.Page(1, 0, 1, {"Room0\nforged line"}); },
       "room census naming a room no room may be called"},
  };
  int server = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "0badc0d" + std::to_string(server++);
    FakeGameServer game(*master, id, kKey);
    if (c.reports) {
      game.Report();
      ASSERT_TRUE(master->WaitForLog("game server " + id + " at 127.0.0.1:9 takes rooms")) << master->Log();
    }
    c.census(game);
    EXPECT_TRUE(game.Client().WaitClosed().has_value()) << "the master closes the sender";
    EXPECT_TRUE(master->WaitForLog(std::string("closed: ") + c.logged)) << master->Log();
  }
}

// A real game server's censuses, over more than one page, name every room it has: the
// master removes none of the rooms its players sit in, and keeps the game server.
TEST(GameServerCensus, AnHonestGameServersCensusesKeepEveryRoom) {
  KeyFile key(kKey);
  auto master = StartMaster(key, {"--metrics-bind", "127.0.0.1:0"});
  ASSERT_TRUE(master->Started()) << master->Log();
  RelayProcess game({"--role", "game", "--master", master->MasterEndpoint(), "--key-file", key.path()});
  ASSERT_TRUE(game.Started()) << game.Log();
  ASSERT_TRUE(master->WaitForLog("game server " + game.ServerId() + " at")) << master->Log();

  const int kRooms = to_master::kCensusRoomsPerPage + 4;
  std::vector<std::unique_ptr<ProtocolClient>> creators;
  for (int i = 0; i < kRooms; ++i) {
    const Reservation room = Reserve(master->MasterPort(), op::CreateRoom, "Room" + std::to_string(i));
    ASSERT_EQ(room.returnCode, rc::Ok) << master->Log();
    creators.push_back(std::make_unique<ProtocolClient>());
    ASSERT_EQ(Enter(*creators.back(), room, op::CreateRoom), rc::Ok) << game.Log();
  }
  const int port = master->MetricsPort();
  const std::string complete = "orvessa_relay_master_room_censuses_total{outcome=\"complete\"}";
  const double before = Sample(GetFromOperator(port, "/metrics").body, complete);
  std::string scrape;
  for (int i = 0; i < 300 && Sample(scrape, complete) < before + 2; ++i) {
    for (auto& creator : creators) creator->CollectEvents(0, std::chrono::milliseconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    scrape = GetFromOperator(port, "/metrics").body;
  }
  ASSERT_GE(Sample(scrape, complete), before + 2) << "two whole censuses since every room was entered\n" << scrape;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_master_rooms_lost_total"), 0) << scrape;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_master_room_censuses_total{outcome=\"broken_off\"}"), 0) << scrape;
  for (int i = 0; i < kRooms; ++i) EXPECT_TRUE(Offered(*master, "Room" + std::to_string(i))) << i;
  EXPECT_EQ(master->Log().find("game server " + game.ServerId() + " disconnected"), std::string::npos)
      << master->Log();
}

// A game server that lost its link connects again before the master has seen the old
// connection go: when the old one closes, the rooms and the server stay, for the new
// connection speaks for them.
TEST(GameServerCensus, AnEarlierConnectionOfAGameServerClosingKeepsItsRooms) {
  KeyFile key(kKey);
  auto master = StartMaster(key);
  ASSERT_TRUE(master->Started()) << master->Log();
  auto first = std::make_unique<FakeGameServer>(*master, "0badc0de", kKey);
  first->Report();
  ASSERT_TRUE(master->WaitForLog("game server 0badc0de at 127.0.0.1:9 takes rooms")) << master->Log();
  const Reservation kept = Reserve(master->MasterPort(), op::CreateRoom, "Kept");
  ASSERT_EQ(kept.returnCode, rc::Ok) << master->Log();
  first->Arrived(kept);
  first->Serve(std::chrono::milliseconds(50));

  FakeGameServer second(*master, "0badc0de", kKey, first->Sent());
  second.Report();
  second.Serve(std::chrono::milliseconds(50));
  first->Client().Disconnect();
  first->Serve(std::chrono::milliseconds(50));
  first.reset();
  ASSERT_TRUE(second.WaitForMaster(*master, "an earlier connection of game server 0badc0de closed")) << master->Log();

  EXPECT_TRUE(Offered(*master, "Kept")) << master->Log();
  EXPECT_EQ(Reserve(master->MasterPort(), op::CreateRoom, "After").returnCode, rc::Ok) << master->Log();
  second.Client().Disconnect();
  ASSERT_TRUE(second.WaitForMaster(*master, "game server 0badc0de disconnected")) << master->Log();
  EXPECT_FALSE(Offered(*master, "Kept")) << "the connection that spoke for the server closed";
}
