// A practice against the computer in the real headless binary, chosen through the lobby
// by script: the new choice beside the three unchanged ones, cancelling the strength
// choice, and a whole short match in which the player's attack acts on the computer and
// the result scene judges the two counts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "MatchScript.h"
#include "MatchTrace.h"
#include "testkit/GameProcess.h"

namespace {

constexpr int kLobbyMenu = 0;
constexpr int kLobbyStarting = 8;
constexpr int kLobbyPracticeChoosing = 9;

// A click on the centre of a 128 x 128 lobby button at (x, y), at the lobby's frame.
std::string Click(int frame, int x, int y) {
  const std::string at = "S_ConnectEntry+" + std::to_string(frame);
  const std::string next = "S_ConnectEntry+" + std::to_string(frame + 1);
  return at + " move " + std::to_string(x + 64) + " " + std::to_string(y + 64) + "\n" + at + " down\n" + next +
         " up\n";
}

const nlohmann::json& LobbyFrame(const GameProcess& game, size_t n) {
  size_t seen = 0;
  for (const auto& line : game.Trace()) {
    if (line["scene"] != "S_ConnectEntry") continue;
    if (seen++ == n) return line;
  }
  static const nlohmann::json none = nlohmann::json::object();
  return none;
}

TEST(PracticeProcess, TheLobbyOffersPracticeBesideTheThreeAndCancelReturnsToTheChoice) {
  GameProcess player("practice-cancel");
  // Practice, then cancel; practice again, and the strength buttons stay unpressed.
  const std::string script = Click(2, 60, 320) + Click(6, 450, 320) + Click(10, 60, 320);
  ASSERT_TRUE(player.Start(ORVESSA_BIN, script, {"--start-scene", "lobby", "--frames", "20"}));
  ASSERT_EQ(player.Wait(std::chrono::seconds(60)), 0) << player.ErrorOutput();

  const nlohmann::json& menu = LobbyFrame(player, 1)["fields"];
  const struct {
    const char* Name;
    int X, Y;
  } unchanged[] = {{"AcceptButton", 120, 90}, {"ApplyButton", 270, 150}, {"OnlineButton", 420, 90},
                   {"CancelButton", 450, 320}, {"PracticeButton", 60, 320}};
  for (const auto& button : unchanged) {
    EXPECT_EQ(menu[button.Name]["X"], button.X) << button.Name;
    EXPECT_EQ(menu[button.Name]["Y"], button.Y) << button.Name;
    EXPECT_EQ(menu[button.Name]["Enabled"], true) << button.Name;
  }
  EXPECT_EQ(menu["LobbyState"], kLobbyMenu);
  EXPECT_EQ(LobbyFrame(player, 3)["fields"]["LobbyState"], kLobbyPracticeChoosing);
  EXPECT_EQ(LobbyFrame(player, 7)["fields"]["LobbyState"], kLobbyMenu) << "cancel goes back one step";
  EXPECT_EQ(LobbyFrame(player, 11)["fields"]["LobbyState"], kLobbyPracticeChoosing);
  EXPECT_EQ(player.Trace().back()["fields"]["PracticeLevel"], -1);
  EXPECT_EQ(player.Trace().back()["LinkState"], 2) << "no link until a strength is chosen";
  EXPECT_FALSE(player.Trace().back().contains("Computer"));
}

// The player clicks for fifteen seconds, buys a Virus (page three, fourth slot) and clicks
// on; the chosen strength is やさしい, which never shields itself.
TEST(PracticeProcess, AWholePracticeMatchPlaysBlocksBothWaysAndEndsOnTheResult) {
  constexpr int kVirusAt = kFirstPlayFrame + 900;
  MatchScript play;
  play.ClickPeach(kFirstPlayFrame, kVirusAt - 60)
      .TurnPage(kVirusAt - 58, true)
      .TurnPage(kVirusAt - 29, true)
      .Buy(kVirusAt, 3, 3, 1)
      .ClickPeach(kVirusAt + 10, kFirstPlayFrame + 1200);
  const std::string script = Click(2, 60, 320) + Click(6, 120, 150) + play.Text();
  GameProcess player("practice-match");
  ASSERT_TRUE(player.Start(ORVESSA_BIN, script,
                           {"--start-scene", "lobby", "--time-limit", "20", "--seed", "5", "--frames", "1800"}));
  ASSERT_EQ(player.Wait(std::chrono::seconds(120)), 0) << player.ErrorOutput();
  const std::vector<nlohmann::json>& trace = player.Trace();

  const std::vector<nlohmann::json> game = GameFrames(trace);
  ASSERT_FALSE(game.empty());
  EXPECT_EQ(game.front()["LinkState"], 0) << "the in-process link is up when the game starts";
  EXPECT_EQ(game.front()["Computer"]["Strength"], "やさしい");
  // The two games run on one clock: each block the player takes left the computer in the
  // same frame or the one before.
  EXPECT_LE(LargestDrift(game), 1);

  // The Virus the player bought travels in the next block and acts on the computer's
  // field in the computer's next update.
  const auto sent = FrameWithEvent(game, "block_sent", "AttackId", 13);
  ASSERT_TRUE(sent.has_value());
  const nlohmann::json& computerAfter = game[*sent + 1]["Computer"];
  EXPECT_EQ(computerAfter["Spec"]["VirusTimer"], 299) << computerAfter.dump();
  const int32_t stalled = computerAfter["PeachNum"];
  EXPECT_LE(static_cast<int32_t>(game[*sent + 200]["Computer"]["PeachNum"]) - stalled,
            static_cast<int32_t>(computerAfter["Spec"]["PPS"]) * 20)
      << "only the per-time income while its clicks earn nothing";

  // The computer's blocks carried its count into the panel, to the end.
  const nlohmann::json& last = game.back();
  const auto result = player.Trace().back();
  ASSERT_EQ(result["scene"], "S_Result");
  EXPECT_EQ(result["ResultPeachNum"][1], last["Computer"]["PeachNum"]);
  EXPECT_EQ(result["ResultPeachNum"][0], last["fields"]["PeachNum"]);
  EXPECT_GT(result["ResultPeachNum"][1], 0);
  EXPECT_EQ(result["LinkState"], 2) << "the game closed the link";
  EXPECT_FALSE(result.contains("Computer")) << "the computer went with its link";
}

TEST(PracticeProcess, TheSameSeedReplaysTheSameComputer) {
  const std::string script = Click(2, 60, 320) + Click(6, 270, 150);
  std::vector<nlohmann::json> runs[2];
  for (auto& run : runs) {
    GameProcess player("practice-replay");
    ASSERT_TRUE(player.Start(ORVESSA_BIN, script,
                             {"--start-scene", "lobby", "--time-limit", "10", "--seed", "9", "--frames", "900"}));
    ASSERT_EQ(player.Wait(std::chrono::seconds(60)), 0) << player.ErrorOutput();
    for (const auto& line : player.Trace()) {
      if (line.contains("Computer")) run.push_back(line["Computer"]);
    }
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0].front()["Strength"], "ふつう");
  EXPECT_GT(runs[0].back()["PeachNum"], 0);
}

}  // namespace
