// Whole matches between two headless games through a real relay: verdicts, an attack
// crossing, and the ends that a lost opponent or a lost relay bring.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <thread>

#include "net/wire/RelayProtocol.h"
#include "tests/net/link/MatchScript.h"
#include "tests/net/link/MatchTrace.h"
#include "testkit/GameProcess.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

using nlohmann::json;

// The AttackId by which the trace's block events name the Virus.
constexpr int kVirus = 13;
constexpr int kTimeLimit = 20;

// Closing from the result scene is what should end a game's run; the 5000 frames in the arguments
// are a ceiling for a match that does not get there.
const std::string kLeaveResult = "S_Result+30 close\n";

// Earns, buys a Hiryou, turns to the attacks and buys a Virus, then clicks on.
std::string AttackerScript() {
  MatchScript script;
  // The steps follow each other without overlap: the clicks of frames 250 to 450 earn for the
  // purchase at 460, those of 470 to 870 for the one at 950, and the pages are turned in between
  // at 880 and 915.
  script.ClickPeach(250, 450).Buy(460, 2, 0, 0).ClickPeach(470, 870).TurnPage(880, true).TurnPage(915, true);
  script.Buy(950, 3, 1, 0).ClickPeach(960, 1400);
  return kOnlineLobbyLines + script.Text() + kLeaveResult;
}

// Clicks on the peach every other frame all game long.
std::string VictimScript() {
  MatchScript script;
  // The Virus is bought at frame 950 and blocks 300 frames, so it ends around 1250 plus the time
  // it takes to cross. Clicking until 1430 covers all of it, which the check for paid clicks
  // needs.
  script.ClickPeach(250, 1430);
  return kOnlineLobbyLines + script.Text() + kLeaveResult;
}

std::vector<std::string> Arguments(const std::string& relay) {
  return {"--start-scene", "lobby", "--realtime", "--relay", relay, "--time-limit", std::to_string(kTimeLimit),
          "--frames", "5000"};
}

// Waits until the game's trace shows a game scene frame with at least this FrameCount.
bool WaitForPlay(const GameProcess& game, int frameCount, std::chrono::seconds timeout) {
  return game.WaitForTrace(
      [frameCount](const json& line) {
        // The scene is tested first so that FrameCount is looked up only on game frames. A game
        // frame without the field counts as 0 and does not end the wait.
        return line["scene"] == "S_Game" && line["fields"].value("FrameCount", 0) >= frameCount;
      },
      timeout);
}

class RelayMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use these pointers
    // without checking them for null.
    relay_ = std::make_unique<RelayProcess>();
    ASSERT_TRUE(relay_->Started()) << relay_->Log();
    attacker_ = std::make_unique<GameProcess>("attacker");
    victim_ = std::make_unique<GameProcess>("victim");
    ASSERT_TRUE(attacker_->Start(ORVESSA_GAME_BINARY, AttackerScript(), Arguments(relay_->NameEndpoint())));
    ASSERT_TRUE(victim_->Start(ORVESSA_GAME_BINARY, VictimScript(), Arguments(relay_->NameEndpoint())));
  }

  // Declared before the games and so destroyed after them: at teardown no game outlives its relay.
  std::unique_ptr<RelayProcess> relay_;
  std::unique_ptr<GameProcess> attacker_, victim_;
};

}  // namespace

TEST_F(RelayMatch, AWholeMatchEndsWithConsistentVerdictsAndTheVirusCrosses) {
  ASSERT_EQ(attacker_->Wait(std::chrono::seconds(240)), 0) << attacker_->ErrorOutput();
  // Both games play the same match at the same time, so once the attacker has exited the victim
  // should be close behind and gets a shorter wait.
  ASSERT_EQ(victim_->Wait(std::chrono::seconds(60)), 0) << victim_->ErrorOutput();
  const std::vector<json> attacker = attacker_->Trace();
  const std::vector<json> victim = victim_->Trace();
  EXPECT_EQ(VerdictDisagreement(attacker, victim), "");
  EXPECT_TRUE(TraceEvents(attacker, "message_box").empty());
  EXPECT_TRUE(TraceEvents(victim, "message_box").empty());
  EXPECT_EQ(attacker_->ErrorOutput().find("Size:"), std::string::npos) << "the relay client's diagnostics only on demand";

  // The Virus leaves in the attacker's block and, applied on arrival, blocks 300 frames.
  const std::vector<json> attackerGame = GameFrames(attacker);
  const std::vector<json> victimGame = GameFrames(victim);
  ASSERT_TRUE(FrameWithEvent(attackerGame, "block_sent", "AttackId", kVirus));
  const auto applied = FrameWithEvent(victimGame, "block_received", "AttackId", kVirus);
  ASSERT_TRUE(applied) << "the Virus crossed the relay";
  // Runs from the frame of arrival to the first one whose VirusTimer is down to 0, or past the
  // last frame if that never comes.
  size_t end = *applied;
  while (end < victimGame.size() && victimGame[end]["fields"]["Spec"]["VirusTimer"] > 0) ++end;
  // The arrival frame and the frame where the timer reaches 0 both count: an arrival at index 960
  // with the timer at 0 at index 1259 gives 300.
  EXPECT_EQ(end - *applied + 1, 300u);
  int paid = 0;
  for (size_t i = *applied; i <= end && i < victimGame.size(); ++i) {
    // Adds 1 for a frame whose peach count rose by at least PPC, the mark of a paid click. With a
    // PPC of 10, a rise from 100 to 112 counts and one from 100 to 105 does not, so smaller income
    // is let through.
    paid += victimGame[i]["fields"]["PeachNum"].get<int>() - victimGame[i - 1]["fields"]["PeachNum"].get<int>() >=
            victimGame[i]["fields"]["Spec"]["PPC"].get<int>();
  }
  EXPECT_EQ(paid, 0) << "no click pays while the Virus runs";
}

TEST_F(RelayMatch, TheSurvivorOfAKilledOpponentPlaysToItsEndQuietly) {
  // Waiting for frame 600 puts the kill well inside the match, past the lobby and the start.
  ASSERT_TRUE(WaitForPlay(*victim_, 600, std::chrono::seconds(120))) << victim_->ErrorOutput();
  attacker_->Kill();
  ASSERT_EQ(victim_->Wait(std::chrono::seconds(240)), 0) << victim_->ErrorOutput();
  const std::vector<json> victim = victim_->Trace();
  EXPECT_EQ(victim.back()["scene"], "S_Result") << "the game ran to its end";
  EXPECT_TRUE(TraceEvents(victim, "message_box").empty()) << "an opponent who leaves ends things without a box";
  EXPECT_EQ(victim.back()["LinkState"], 2) << "the game closed the link";
  EXPECT_EQ(victim.back()["fields"]["LinkLostNote"], "通信が切れたため、相手のスコアは最後に届いた値です。")
      << "the opponent's count is not its final one";
  // A killed game says no goodbye, so the relay learns of the loss only through its timeout.
  EXPECT_TRUE(relay_->WaitForLog("timed out"));
}

TEST_F(RelayMatch, ALostRelayShowsTheBoxOnceAndTheGameRunsOn) {
  ASSERT_TRUE(WaitForPlay(*victim_, 600, std::chrono::seconds(120))) << victim_->ErrorOutput();
  relay_->Stop(SIGKILL);
  for (GameProcess* game : {attacker_.get(), victim_.get()}) {
    ASSERT_EQ(game->Wait(std::chrono::seconds(240)), 0) << game->ErrorOutput();
    const std::vector<json> trace = game->Trace();
    EXPECT_EQ(trace.back()["scene"], "S_Result");
    EXPECT_EQ(trace.back()["LinkState"], 2) << "the game closed the link";
    const auto boxes = TraceEvents(trace, "message_box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["caption"], "NetworkError - PhotonNetwork");
    EXPECT_EQ(boxes[0]["text"], "Error! (Code: 1040)");
    // The box comes in the match, and play goes on after it.
    int boxScene = -1, laterPlay = 0;
    for (const json& line : trace) {
      // boxScene stays -1 if no line has the box's frame, and becomes 0 if that frame lies outside
      // the match, so only 1 passes below.
      if (line["frame"] == boxes[0]["frame"]) boxScene = line["scene"] == "S_Game";
      if (line["frame"] > boxes[0]["frame"] && line["scene"] == "S_Game") ++laterPlay;
    }
    EXPECT_EQ(boxScene, 1) << "the lost relay is noticed during the match";
    EXPECT_GT(laterPlay, 60) << "the game runs on after the box";
    EXPECT_EQ(trace.back()["fields"]["LinkLostNote"], "通信が切れたため、相手のスコアは最後に届いた値です。");
  }
}

TEST_F(RelayMatch, ADrainingRelayLetsTheMatchEndAndTurnsANewcomerAway) {
  // Half the frames the other tests wait for: the newcomer has to come and be turned away while
  // this match is still being played.
  ASSERT_TRUE(WaitForPlay(*victim_, 300, std::chrono::seconds(120))) << victim_->ErrorOutput();
  // Unlike SIGKILL, SIGTERM can be handled, which lets the relay stop taking rooms and go on
  // serving the match it has.
  ASSERT_TRUE(relay_->Signal(SIGTERM));
  // The newcomer may start only after this line is logged; sooner, it could still be given a room.
  ASSERT_TRUE(relay_->WaitForLog("draining")) << relay_->Log();
  GameProcess newcomer("newcomer");
  ASSERT_TRUE(newcomer.Start(ORVESSA_GAME_BINARY, kOnlineLobbyLines,
                             {"--start-scene", "lobby", "--realtime", "--relay", relay_->NameEndpoint(), "--frames",
                              "240"}));
  ASSERT_EQ(newcomer.Wait(std::chrono::seconds(60)), 0) << newcomer.ErrorOutput();
  const auto turnedAway = TraceEvents(newcomer.Trace(), "message_box");
  ASSERT_EQ(turnedAway.size(), 1u);
  EXPECT_EQ(turnedAway[0]["text"], "Error! (Code: " + std::to_string(orv::wire::relay::rc::ServerFull) + ")");

  for (GameProcess* game : {attacker_.get(), victim_.get()}) {
    ASSERT_EQ(game->Wait(std::chrono::seconds(120)), 0) << game->ErrorOutput();
    const std::vector<json> trace = game->Trace();
    EXPECT_EQ(trace.back()["scene"], "S_Result");
    EXPECT_TRUE(TraceEvents(trace, "message_box").empty()) << "the match ends as if nothing happened";
    EXPECT_FALSE(trace.back()["fields"].contains("LinkLostNote")) << "both final counts arrived";
  }
  // Waited for only after both games have exited, since the running match is what keeps a draining
  // relay alive.
  const std::optional<int> exit = relay_->WaitExit(std::chrono::seconds(30));
  ASSERT_TRUE(exit) << "the relay did not exit once the match ended\n" << relay_->Log();
  EXPECT_EQ(*exit, 0);
  EXPECT_NE(relay_->Log().find("drained"), std::string::npos) << relay_->Log();
}
