// The relay split into processes: a name server, a master and game servers that report to
// it, on loopback. Rooms spread over the game servers, whole matches play through each, a
// lost game server costs only its own rooms, and nobody without the shared key passes for
// a game server.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "net/wire/RelayProtocol.h"
#include "tests/net/link/MatchScript.h"
#include "testkit/GameProcess.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"
#include "servers/relay/master/ServerMessages.h"

using namespace orv::relay_server;

using nlohmann::json;
using orv::transport::ClientConnection;
namespace op = orv::wire::relay::op;
namespace rc = orv::wire::relay::rc;
namespace to_master = orv::relay_server::to_master;

namespace {

const std::string kKey = "the key of this test's master and game servers";

std::unique_ptr<RelayProcess> StartMaster(const KeyFile& key, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--role", "master", "--key-file", key.path()};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<RelayProcess>(args);
}

std::unique_ptr<RelayProcess> StartGameServer(const RelayProcess& master, const KeyFile& key,
                                              std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--role", "game", "--master", master.MasterEndpoint(), "--key-file", key.path()};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<RelayProcess>(args);
}

std::unique_ptr<RelayProcess> StartNameServer(const RelayProcess& master) {
  return std::make_unique<RelayProcess>(std::vector<std::string>{"--role", "name", "--master", master.MasterEndpoint()});
}

// The game server the master put lobbyName on, from the master's log.
std::string ServerOfRoom(const std::string& masterLog, const std::string& lobbyName) {
  std::smatch match;
  const std::regex created("room " + lobbyName + " created by [^\\n]* on game server ([0-9a-f]+) as");
  return std::regex_search(masterLog, match, created) ? std::string(match[1]) : "";
}

std::string ClickerScript() {
  MatchScript script;
  script.ClickPeach(250, 1430);
  return kOnlineLobbyLines + script.Text() + "S_Result+30 close\n";
}

std::vector<std::string> MatchArguments(const std::string& nameServer) {
  return {"--start-scene", "lobby", "--realtime", "--relay", nameServer, "--time-limit", "30", "--frames", "5000"};
}

bool WaitForPlay(const GameProcess& game, int frameCount, std::chrono::seconds timeout) {
  return game.WaitForTrace(
      [frameCount](const json& line) {
        return line["scene"] == "S_Game" && line["fields"].value("FrameCount", 0) >= frameCount;
      },
      timeout);
}

// Two games that meet in the lobby one after the other, so that they share a room. The
// next pair starts only once both are playing, so that no game of it can take the second
// one's place.
struct GamePair {
  std::unique_ptr<GameProcess> first, second;

  GamePair(const std::string& name, const std::string& nameServer) {
    first = std::make_unique<GameProcess>(name + "-1");
    second = std::make_unique<GameProcess>(name + "-2");
    EXPECT_TRUE(first->Start(ORVESSA_GAME_BINARY, ClickerScript(), MatchArguments(nameServer)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(second->Start(ORVESSA_GAME_BINARY, ClickerScript(), MatchArguments(nameServer)));
    EXPECT_TRUE(WaitForPlay(*first, 1, std::chrono::seconds(120))) << first->ErrorOutput();
    EXPECT_TRUE(WaitForPlay(*second, 1, std::chrono::seconds(120))) << second->ErrorOutput();
  }
};

// Both games played to the result screen, each knows the other's count, and no box came.
void ExpectWholeMatch(GamePair& pair) {
  ASSERT_EQ(pair.first->Wait(std::chrono::seconds(240)), 0) << pair.first->ErrorOutput();
  ASSERT_EQ(pair.second->Wait(std::chrono::seconds(60)), 0) << pair.second->ErrorOutput();
  const std::vector<json> first = pair.first->Trace();
  const std::vector<json> second = pair.second->Trace();
  ASSERT_EQ(first.back()["scene"], "S_Result");
  ASSERT_EQ(second.back()["scene"], "S_Result");
  EXPECT_EQ(first.back()["ResultPeachNum"][1], second.back()["ResultPeachNum"][0]);
  EXPECT_EQ(second.back()["ResultPeachNum"][1], first.back()["ResultPeachNum"][0]);
  EXPECT_GT(first.back()["ResultPeachNum"][1].get<int>(), 0) << "the opponent's count crossed";
  EXPECT_TRUE(TraceEvents(first, "message_box").empty());
  EXPECT_TRUE(TraceEvents(second, "message_box").empty());
}

}  // namespace

TEST(RelayRoles, TwoGameServersUnderOneMasterShareRoomsAndOutliveEachOther) {
  KeyFile key(kKey);
  auto master = StartMaster(key);
  ASSERT_TRUE(master->Started()) << master->Log();
  auto names = StartNameServer(*master);
  ASSERT_TRUE(names->Started()) << names->Log();
  std::unique_ptr<RelayProcess> games[] = {StartGameServer(*master, key), StartGameServer(*master, key)};
  for (auto& game : games) {
    ASSERT_TRUE(game->Started()) << game->Log();
    ASSERT_TRUE(master->WaitForLog("game server " + game->ServerId() + " at " + game->GameEndpoint() + " takes rooms"))
        << master->Log();
  }
  auto indexOf = [&games](const std::string& serverId) { return games[0]->ServerId() == serverId ? 0 : 1; };

  // New rooms go to both, and a whole match plays through each.
  {
    GamePair room0("a", names->NameEndpoint());
    ASSERT_TRUE(master->WaitForLog("room Room0 created by")) << master->Log();
    GamePair room1("b", names->NameEndpoint());
    ASSERT_TRUE(master->WaitForLog("room Room1 created by")) << master->Log();
    const std::set<std::string> used = {ServerOfRoom(master->Log(), "Room0"), ServerOfRoom(master->Log(), "Room1")};
    EXPECT_EQ(used, (std::set<std::string>{games[0]->ServerId(), games[1]->ServerId()})) << master->Log();
    ExpectWholeMatch(room0);
    ExpectWholeMatch(room1);
  }
  ASSERT_TRUE(master->WaitForLog("room Room1 created by"));

  // One game server dies during two matches: its players get the lost-relay box and play on
  // alone; the match on the other server goes on untouched.
  const size_t logBefore = master->Log().size();
  GamePair doomed("c", names->NameEndpoint());
  GamePair spared("d", names->NameEndpoint());
  // The server goes while the doomed match has most of its time left, so that the loss is
  // noticed (within ENet's ten seconds) before the match ends.
  const std::string recent = master->Log().substr(logBefore);
  const std::string doomedServer = ServerOfRoom(recent, "Room0");
  const std::string sparedServer = ServerOfRoom(recent, "Room1");
  ASSERT_FALSE(doomedServer.empty()) << recent;
  ASSERT_NE(doomedServer, sparedServer) << recent;
  const int dead = indexOf(doomedServer);
  games[dead]->Stop(SIGKILL);
  for (GameProcess* game : {doomed.first.get(), doomed.second.get()}) {
    ASSERT_EQ(game->Wait(std::chrono::seconds(240)), 0) << game->ErrorOutput();
    const std::vector<json> trace = game->Trace();
    EXPECT_EQ(trace.back()["scene"], "S_Result") << "the game ran to its end";
    const auto boxes = TraceEvents(trace, "message_box");
    ASSERT_EQ(boxes.size(), 1u) << game->ErrorOutput();
    EXPECT_EQ(boxes[0]["text"], "Error! (Code: 1040)");
  }
  ExpectWholeMatch(spared);

  // The master stops using the dead server: every new room goes to the live one.
  ASSERT_TRUE(master->WaitForLog("game server " + doomedServer + " went quiet") ||
              master->WaitForLog("game server " + doomedServer + " disconnected"))
      << master->Log();
  for (int i = 0; i < 4; ++i) {
    const Reservation late = Reserve(master->MasterPort(), op::CreateRoom, "Late" + std::to_string(i));
    ASSERT_EQ(late.returnCode, rc::Ok);
    EXPECT_EQ(late.address, games[1 - dead]->GameEndpoint());
  }
}

// What reaches the master as a game server's report must be signed with the shared key,
// fresh and never seen before. A game server with another key, a raw client with an
// unsigned or forged report, and a replay of a genuine report are all refused; the master
// places rooms only on the game server that holds the key.
TEST(RelayRoles, OnlyAGameServerWithTheSharedKeyTakesRooms) {
  KeyFile key(kKey), otherKey("not the key of this test's master at all");
  auto master = StartMaster(key);
  ASSERT_TRUE(master->Started()) << master->Log();
  auto impostor = StartGameServer(*master, otherKey);
  ASSERT_TRUE(impostor->Started()) << impostor->Log();
  ASSERT_TRUE(master->WaitForLog("refused as a game server: server message not signed with the shared key"))
      << master->Log();
  EXPECT_EQ(Reserve(master->MasterPort(), op::CreateRoom, "Room0").returnCode, rc::ServerFull)
      << "no room goes to a server without the key";

  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const to_master::ServerReport report{.serverId = "0badc0de", .address = "127.0.0.1:9", .busyPermille = 0, .rooms = 0,
                                    .players = 0};
  orv::wire::Message genuine = to_master::ReportMessage(report);
  to_master::SignServerMessage(genuine, kKey, 1, now);
  orv::wire::Message forged = to_master::ReportMessage(report);
  to_master::SignServerMessage(forged, "a key someone guessed", 1, now);
  orv::wire::Message stale = to_master::ReportMessage(report);
  to_master::SignServerMessage(stale, kKey, 2, now - 3600);
  to_master::ServerReport hostile = report;
  hostile.waitUs = -1;
  orv::wire::Message negativeWait = to_master::ReportMessage(hostile);
  to_master::SignServerMessage(negativeWait, kKey, 3, now);
  struct Case {
    const char* name;
    orv::wire::Message message;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"unsigned", to_master::ReportMessage(report), "refused as a game server: unsigned server message"},
      {"forged", forged, "refused as a game server: server message not signed with the shared key"},
      {"an hour old", stale, "refused as a game server: server message too old or from a clock far off"},
      {"genuine", genuine, nullptr},
      {"genuine, played back", genuine, "refused as a game server: server message played back"},
      {"signed, with a negative wait", negativeWait, "game server report without its fields or with one out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolClient raw;
    ASSERT_TRUE(raw.Connect(master->MasterEndpoint()));
    ASSERT_TRUE(raw.Connection().Send(c.message, true));
    raw.Connection().Flush();
    if (c.logged == nullptr) {
      ASSERT_TRUE(master->WaitForLog("game server 0badc0de at 127.0.0.1:9 takes rooms")) << master->Log();
      continue;
    }
    EXPECT_TRUE(raw.WaitClosed().has_value()) << "the master closes the impostor";
    EXPECT_TRUE(master->WaitForLog(std::string("closed: ") + c.logged)) << master->Log();
  }

  auto honest = StartGameServer(*master, key);
  ASSERT_TRUE(honest->Started()) << honest->Log();
  ASSERT_TRUE(master->WaitForLog("game server " + honest->ServerId() + " at")) << master->Log();
  ASSERT_TRUE(master->WaitForLog("game server 0badc0de disconnected") ||
              master->WaitForLog("game server 0badc0de went quiet"))
      << master->Log();
  for (int i = 0; i < 3; ++i) {
    const Reservation placed = Reserve(master->MasterPort(), op::CreateRoom, "Room" + std::to_string(i));
    ASSERT_EQ(placed.returnCode, rc::Ok);
    EXPECT_EQ(placed.address, honest->GameEndpoint());
  }
  EXPECT_EQ(master->Log().find(kKey), std::string::npos) << "the key never reaches the log";
}

// A game server churning rooms sends the master a notice for each room that ends, far more
// than a player's request limit: every signed notice is taken, none is refused as a
// player's request would be, and no room the game server ended stays listed to send
// players into.
TEST(RelayRoles, EveryNoticeOfABusyGameServerIsTakenAndLeavesNoGhostRoom) {
  KeyFile key(kKey);
  // Places held for their tickets' whole time: only the notices end the rooms here.
  auto master = StartMaster(key, {"--rooms-per-address", "100000", "--new-rooms-per-second", "100000",
                                  "--reservations-per-address", "100000", "--transit-seconds", "15"});
  ASSERT_TRUE(master->Started()) << master->Log();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const to_master::ServerReport report{.serverId = "0badc0de", .address = "127.0.0.1:9", .busyPermille = 0, .rooms = 0,
                                       .players = 0};
  int32_t sequence = 0;
  auto signedMessage = [&](orv::wire::Message message) {
    to_master::SignServerMessage(message, kKey, ++sequence, now);
    return message;
  };
  ProtocolClient gameServer;
  ASSERT_TRUE(gameServer.Connect(master->MasterEndpoint()));
  ASSERT_TRUE(gameServer.Connection().Send(signedMessage(to_master::ReportMessage(report)), true));
  gameServer.Connection().Flush();
  ASSERT_TRUE(master->WaitForLog("game server 0badc0de at 127.0.0.1:9 takes rooms")) << master->Log();

  constexpr int kRooms = 300;
  std::vector<Reservation> rooms;
  for (int i = 0; i < kRooms; ++i) {
    rooms.push_back(Reserve(master->MasterPort(), op::CreateRoom, "Churn" + std::to_string(i)));
    ASSERT_EQ(rooms.back().returnCode, rc::Ok) << master->Log();
  }
  // Every room ends at once, as rooms of a busy server do within a second.
  for (const Reservation& room : rooms) {
    const to_master::RoomNotice ended{
        .serverId = "0badc0de", .room = room.room, .players = 0, .closed = true, .ended = true, .admittedPlayer = ""};
    ASSERT_TRUE(gameServer.Connection().Send(signedMessage(to_master::RoomNoticeMessage(ended)), true));
  }
  gameServer.Connection().Flush();
  ASSERT_TRUE(gameServer.Connection().Send(signedMessage(to_master::ReportMessage(report)), true));
  gameServer.Connection().Flush();
  // Keeps the connection served while ENet's window lets the notices through.
  gameServer.CollectEvents(0, std::chrono::milliseconds(1000));

  int ghosts = 0;
  for (int i = 0; i < kRooms; ++i) {
    ghosts += Reserve(master->MasterPort(), op::JoinRoom, "Churn" + std::to_string(i)).returnCode != rc::NoSuchRoom;
  }
  EXPECT_EQ(ghosts, 0) << "rooms the game server ended were still offered to players";
  EXPECT_TRUE(gameServer.Connection().IsConnected()) << master->Log();
  EXPECT_EQ(master->Log().find("over the request limit"), std::string::npos) << master->Log();
}
