// Games walking to their rooms through a real orvessa-relay process while a hostile client
// on one master connection asks for a place in every room it can, as fast as a game walks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/relay/NetworkListener.h"
#include "net/wire/RelayProtocol.h"
#include "tests/net/relay/RecordingSystem.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

namespace op = orv::wire::relay::op;
namespace rc = orv::wire::relay::rc;

// Walks Room0, Room1, ... on one master connection as a game does, about 24 joins a
// second, keeping every place it is given and starting over where the walk ends; it never
// goes to the game server. Answers are counted by return code.
class Squatter {
 public:
  explicit Squatter(const std::string& master) {
    if (!client_.ConnectAndAuthenticate(master)) return;
    thread_ = std::thread([this] { Walk(); });
  }
  ~Squatter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Running() const { return thread_.joinable(); }
  int Given() const { return given_; }
  int Answers() const { return answers_; }

 private:
  void Walk() {
    int room = 0;
    while (!stop_) {
      client_.SendRequest(op::JoinRoom, RoomNameParameters("Room" + std::to_string(room)));
      const auto answer = client_.WaitResponse(op::JoinRoom);
      if (!answer) return;
      ++answers_;
      if (answer->returnCode == rc::Ok) ++given_;
      const bool walkOn = answer->returnCode == rc::Ok || answer->returnCode == rc::RoomFull;
      room = walkOn ? room + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(42));
    }
  }

  ProtocolClient client_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> given_{0}, answers_{0};
};

bool InRoom(const NetworkListener& player) { return player.GetState() == NetInRoom; }

// As the lobby judges it: the creator hears of itself and of the opponent, the joiner of
// itself only.
bool Matched(const NetworkListener& player) {
  return InRoom(player) && player.GetJoinCount() >= (player.GetIsCreator() ? 2 : 1);
}

void ServiceAll(std::vector<std::unique_ptr<NetworkListener>>& players) {
  for (auto& player : players) player->Service();
}

}  // namespace

// Six players start one after another, a second apart, each walking from the name server
// through the master to its room on the game server: all six meet in pairs. The squatter's
// connection is given one place, held 3 s, so a player it turned to a room of its own meets
// a later one. Before, every place the squatter was given held for the ticket's 15 s, so
// each player found the rooms before it full and waited alone in a room of its own.
TEST(MatchmakingSquatter, PlayersArrivingOneByOneMeetInPairsWhileASquatterWalksTheRooms) {
  RecordedDebugLines().clear();
  RecordedBoxes().clear();
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  Squatter squatter(relay.MasterEndpoint());
  ASSERT_TRUE(squatter.Running());

  std::vector<std::unique_ptr<NetworkListener>> players;
  for (int i = 0; i < 6; ++i) {
    players.push_back(std::make_unique<NetworkListener>());
    ASSERT_EQ(players.back()->PhotonConnect(relay.NameEndpoint()), 0);
    const auto arrived = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!InRoom(*players.back()) && std::chrono::steady_clock::now() < arrived) {
      ServiceAll(players);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(InRoom(*players.back())) << "player " << i << " reached no room\n" << relay.Log();
    const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < next) {
      ServiceAll(players);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int matched = 0;
  for (const auto& player : players) matched += Matched(*player) ? 1 : 0;
  EXPECT_EQ(matched, 6) << relay.Log();
  EXPECT_TRUE(RecordedBoxes().empty());
  EXPECT_GE(squatter.Answers(), 100) << "the squatter walked all along";
  EXPECT_LE(squatter.Given(), 1) << "a master connection joins one room";
  EXPECT_TRUE(relay.WaitForLog("this connection was given its place")) << relay.Log();
}
