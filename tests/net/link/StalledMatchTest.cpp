// Two real headless games play one match, over the direct link or through a real relay,
// while one of them is stopped (SIGSTOP, then SIGCONT) for a few seconds in the middle of
// play, as a window held by its title bar, a busy machine or a debugger stops it. The other
// buys a Virus while it is stopped. Whatever the stall, both games must end on one
// verdict, each knowing the other's own final count, without an error box.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "MatchScript.h"
#include "MatchTrace.h"
#include "RawBlockPeer.h"
#include "testkit/GameProcess.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

using nlohmann::json;

constexpr int kVirus = 13;
constexpr int kTimeLimit = 20;
// The victim is stopped once its FrameCount reaches this; the attacker's Virus leaves in
// its block of frame kVirusBlockFrame, about 1.5 s later, inside even the shorter stall.
constexpr int kStopAtFrame = 860;
constexpr int kVirusBlockFrame = 954;
const char* const kLeaveResult = "S_Result+30 close\n";

enum class Carrier { Direct, Relay };

struct StallCase {
  const char* name;
  Carrier carrier;
  int stallSeconds;  // 3: the stopped game makes the time up; 7: beyond the pacer's catch-up
};

void PrintTo(const StallCase& stall, std::ostream* out) { *out << stall.name; }

// Both earn alike and buy a Hiryou; the attacker also buys a Virus, at frame 950.
std::string PlayerScript(const char* lobby, bool attacker) {
  MatchScript script;
  script.ClickPeach(250, 450).Buy(460, 2, 0, 0).ClickPeach(470, 870).TurnPage(880, true).TurnPage(915, true);
  if (attacker) script.Buy(950, 3, 1, 0);
  script.ClickPeach(960, 1430);
  return lobby + script.Text() + kLeaveResult;
}

int FrameCountOf(const json& line) { return line["fields"].value("FrameCount", 0); }

// The attacker's FrameCount in the last line of its trace written so far.
int LatestFrameCount(const GameProcess& game) {
  const std::vector<json>& trace = game.Trace();
  for (auto line = trace.rbegin(); line != trace.rend(); ++line) {
    if ((*line)["scene"] == "S_Game") return FrameCountOf(*line);
  }
  return 0;
}

class StalledMatch : public ::testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override {
    std::vector<std::string> common = {"--start-scene", "lobby", "--realtime", "--time-limit",
                                       std::to_string(kTimeLimit), "--frames", "6000"};
    std::vector<std::string> attackerArgs = common, victimArgs = common;
    const char* attackerLobby = kOnlineLobbyLines;
    const char* victimLobby = kOnlineLobbyLines;
    if (GetParam().carrier == Carrier::Relay) {
      // Every room taken, however busy the machine running the tests side by side: the
      // relay's admission by load is not what these cases are about.
      relay_ = std::make_unique<RelayProcess>(std::vector<std::string>{"--max-busy", "100", "--max-wait-ms", "0"});
      ASSERT_TRUE(relay_->Started()) << relay_->Log();
      for (auto* args : {&attackerArgs, &victimArgs}) {
        args->insert(args->end(), {"--relay", relay_->NameEndpoint()});
      }
    } else {
      const int port = FreeLoopbackPort();
      for (auto* args : {&attackerArgs, &victimArgs}) {
        args->insert(args->end(), {"--link-port", std::to_string(port)});
      }
      attackerLobby = kHostLobbyLines;
      victimLobby = kGuestLobbyLines;
    }
    ASSERT_TRUE(attacker_.Start(ORVESSA_BIN, PlayerScript(attackerLobby, true), attackerArgs));
    if (GetParam().carrier == Carrier::Direct) {
      // The guest applies once, two seconds into its lobby: the host must listen by then.
      ASSERT_TRUE(attacker_.WaitForTrace([](const json& line) { return line["fields"].value("LobbyState", 0) == 1; },
                                         std::chrono::seconds(60)))
          << attacker_.ErrorOutput();
    }
    ASSERT_TRUE(victim_.Start(ORVESSA_BIN, PlayerScript(victimLobby, false), victimArgs));
  }

  // Stops the victim once it has played to kStopAtFrame, for the case's seconds; notes
  // the attacker's FrameCount when the stall begins and ends.
  void StallTheVictim() {
    ASSERT_TRUE(victim_.WaitForTrace(
        [](const json& line) { return line["scene"] == "S_Game" && FrameCountOf(line) >= kStopAtFrame; },
        std::chrono::seconds(120)))
        << victim_.ErrorOutput();
    ASSERT_TRUE(victim_.Signal(SIGSTOP));
    attackerAtStop_ = LatestFrameCount(attacker_);
    std::this_thread::sleep_for(std::chrono::seconds(GetParam().stallSeconds));
    attackerAtResume_ = LatestFrameCount(attacker_);
    ASSERT_TRUE(victim_.Signal(SIGCONT));
  }

  std::unique_ptr<RelayProcess> relay_;
  GameProcess attacker_{"stall-attacker"}, victim_{"stall-victim"};
  int attackerAtStop_ = 0, attackerAtResume_ = 0;
};

TEST_P(StalledMatch, BothEndOnOneVerdictAndTheAttackIsAppliedOnce) {
  StallTheVictim();
  if (HasFatalFailure()) return;
  ASSERT_EQ(attacker_.Wait(std::chrono::seconds(120)), 0) << attacker_.ErrorOutput();
  ASSERT_EQ(victim_.Wait(std::chrono::seconds(60)), 0) << victim_.ErrorOutput();
  const std::vector<json> attacker = attacker_.Trace();
  const std::vector<json> victim = victim_.Trace();
  ASSERT_LT(attackerAtStop_, kVirusBlockFrame) << "the machine was too slow to stop the victim in time";
  ASSERT_GT(attackerAtResume_, kVirusBlockFrame) << "the Virus left while the victim was stopped";

  EXPECT_EQ(VerdictDisagreement(attacker, victim), "");
  const std::string relayLog = relay_ ? relay_->Log() : "";
  EXPECT_EQ(relayLog.find("over the event limit"), std::string::npos) << "the catching up lost no block\n" << relayLog;
  EXPECT_EQ(json(TraceEvents(attacker, "message_box")), json::array()) << "no lost link on either side\n" << relayLog;
  EXPECT_EQ(json(TraceEvents(victim, "message_box")), json::array()) << relayLog;

  const std::vector<json> attackerGame = GameFrames(attacker);
  const std::vector<json> victimGame = GameFrames(victim);
  for (const std::vector<json>* game : {&attackerGame, &victimGame}) {
    EXPECT_TRUE(game->back()["fields"]["OpponentFinished"]) << "the opponent's last block was taken";
    // A backlog, however long the stall, goes in a few frames (three at most for a stall
    // the stopped game makes up); one taken a block a frame would last to the end.
    EXPECT_LE(LongestBacklogRun(*game, 2), 10);
  }

  // The Virus crossed once and blocked the victim's clicks once, for 300 frames.
  ASSERT_TRUE(FrameWithEvent(attackerGame, "block_sent", "AttackId", kVirus));
  EXPECT_FALSE(FrameWithEvent(attackerGame, "block_sent", "AttackId", kVirus, 1));
  const auto applied = FrameWithEvent(victimGame, "block_received", "AttackId", kVirus);
  ASSERT_TRUE(applied) << "the Virus reached the victim";
  EXPECT_FALSE(FrameWithEvent(victimGame, "block_received", "AttackId", kVirus, 1)) << "and only once";
  int starts = 0;
  for (size_t i = 1; i < victimGame.size(); ++i) {
    starts += victimGame[i]["fields"]["Spec"]["VirusTimer"] > victimGame[i - 1]["fields"]["Spec"]["VirusTimer"];
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(victimGame[*applied]["fields"]["Spec"]["VirusTimer"], 299);

  // A game whose opponent is far behind waits for its result, window alive, instead of
  // ending the link under it.
  if (GetParam().stallSeconds > 5) {
    int waited = 0;
    for (const json& frame : attackerGame) waited += frame["fields"].value("AwaitingOpponent", false);
    EXPECT_GT(waited, 60 * (GetParam().stallSeconds - 2 - 1)) << "the attacker waited for the stalled victim";
  }
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledMatch,
                         ::testing::Values(StallCase{"DirectThreeSeconds", Carrier::Direct, 3},
                                           StallCase{"DirectSevenSeconds", Carrier::Direct, 7},
                                           StallCase{"RelayThreeSeconds", Carrier::Relay, 3},
                                           StallCase{"RelaySevenSeconds", Carrier::Relay, 7}),
                         [](const ::testing::TestParamInfo<StallCase>& stall) { return stall.param.name; });

}  // namespace
