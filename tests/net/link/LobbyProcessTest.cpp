// The lobby in the real headless binary: the ways that end on the not-found screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testkit/GameProcess.h"
#include "RawBlockPeer.h"

namespace {

// These numbers are compared with the LobbyState field of the trace, so they must stay equal to
// the values the game writes there.
constexpr int kLobbyApplying = 3;
constexpr int kLobbyFailed = 4;
constexpr int kLobbyOnlineConnecting = 6;

// A click on a lobby button (128 x 128 at x, y) early in the lobby.
std::string ClickScript(int x, int y) {
  // Adding 64, half a button's side, puts the pointer in the middle: ClickScript(270, 150) moves
  // to 334 214. Move, press and release each get a frame of their own, in that order.
  return "S_ConnectEntry+2 move " + std::to_string(x + 64) + " " + std::to_string(y + 64) +
         "\nS_ConnectEntry+3 down\nS_ConnectEntry+4 up\n";
}

// The lobby states of the run, one per frame.
std::vector<int> LobbyStates(const GameProcess& game) {
  std::vector<int> states;
  // Lines of other scenes are skipped, so an index into the result counts lobby frames and not
  // trace lines.
  for (const auto& line : game.Trace()) {
    if (line["scene"] == "S_ConnectEntry") states.push_back(line["fields"]["LobbyState"]);
  }
  return states;
}

// The frame index at which state first appears, -1 if never.
int FirstFrameOf(const std::vector<int>& states, int state) {
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == state) return static_cast<int>(i);
  }
  return -1;
}

TEST(LobbyProcess, AGuestWithNoHostListeningReachesTheNotFoundScreen) {
  GameProcess guest("lobby-guest");
  const int port = FreeLoopbackPort();
  ASSERT_TRUE(guest.Start(ORVESSA_BIN, ClickScript(270, 150),
                          {"--start-scene", "lobby", "--frames", "40", "--link-port",
                           std::to_string(port)}));
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(guest.Wait(std::chrono::seconds(60)), 0) << guest.ErrorOutput();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));

  const std::vector<int> states = LobbyStates(guest);
  const int applying = FirstFrameOf(states, kLobbyApplying);
  // This has to stop the test when the state is missing: with applying at -1, the next check would
  // compare against frame 0.
  ASSERT_NE(applying, -1);
  EXPECT_EQ(FirstFrameOf(states, kLobbyFailed), applying + 1) << "a refused connect fails at once";
  EXPECT_EQ(states.back(), kLobbyFailed) << "only the cancel button leads on";
  EXPECT_EQ(guest.Trace().back()["LinkState"], 2);
  EXPECT_EQ(guest.Trace().back()["fields"]["CancelButton"]["Enabled"], true);
  EXPECT_NE(guest.ErrorOutput().find("cannot connect"), std::string::npos)
      << "the platform logs the failed connect";
}

TEST(LobbyProcess, TheOnlineChoiceWithNoRelayAnsweringReachesTheNotFoundScreen) {
  GameProcess player("lobby-online");
  ASSERT_TRUE(player.Start(ORVESSA_BIN, ClickScript(420, 90),
                           {"--start-scene", "lobby", "--realtime", "--relay",
                            "127.0.0.1:" + std::to_string(FreeLoopbackPort())}));
  // No frame limit is passed here, so the test watches the trace for the failed state instead of
  // waiting for the process to exit.
  EXPECT_TRUE(player.WaitForTrace(
      [](const nlohmann::json& line) {
        return line["scene"] == "S_ConnectEntry" && line["fields"]["LobbyState"] == kLobbyFailed;
      },
      std::chrono::seconds(60)))
      << player.ErrorOutput();
  const std::vector<int> states = LobbyStates(player);
  const int connecting = FirstFrameOf(states, kLobbyOnlineConnecting);
  // Without this check, a run that never tried to connect would pass the next line, since any
  // found frame is greater than -1. A missing failed state still fails there, because -1 is never
  // greater than connecting.
  ASSERT_NE(connecting, -1);
  EXPECT_GT(FirstFrameOf(states, kLobbyFailed), connecting);
}

}  // namespace
