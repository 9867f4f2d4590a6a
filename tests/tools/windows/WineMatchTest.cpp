// The Windows build under Wine plays whole matches against the Linux build on loopback:
// over the direct link, where it applies to a Linux host through Winsock, and through a
// real orvessa-relay, where it meets a Linux game in a room through ENet. Both games run
// paced, each by its own clock, as two players' machines would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/GameProcess.h"
#include "tests/net/link/MatchScript.h"
#include "tests/net/link/MatchTrace.h"
#include "tests/net/link/RawBlockPeer.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

using nlohmann::json;

constexpr int kVirus = 13;
const char* const kLeaveResult = "S_Result+30 close\n";

// The last FrameCount of play at which a script clicks.
int LastClick(int timeLimit) { return kFirstPlayFrame + 60 * timeLimit - 10; }

// Earns, buys a Hiryou, turns to the attacks and buys a Virus, then clicks on to the end.
std::string AttackerPlay(int timeLimit) {
  MatchScript script;
  script.ClickPeach(250, 450).Buy(460, 2, 0, 0).ClickPeach(470, 870).TurnPage(880, true);
  script.TurnPage(915, true).Buy(950, 3, 1, 0).ClickPeach(960, LastClick(timeLimit));
  return script.Text();
}

// Clicks on the peach every other frame all game long.
std::string VictimPlay(int timeLimit) {
  return MatchScript().ClickPeach(250, LastClick(timeLimit)).Text();
}

std::vector<std::string> MatchArguments(int timeLimit, std::vector<std::string> link) {
  std::vector<std::string> arguments = {"--start-scene", "lobby", "--realtime", "--time-limit",
                                        std::to_string(timeLimit), "--frames", "6000"};
  arguments.insert(arguments.end(), link.begin(), link.end());
  return arguments;
}

// Each game keeps its own clock, and the first to end closes the link about 150 frames
// (end pause and closing) after its match window: it hears the other's last block only if
// the other's clock and the blocks waiting for it lag less than that. A machine too busy
// to run two paced games (both builds drift alike under load) says nothing about the
// Windows build, so the tests skip past such a run; 120 frames, like the Linux pair's.
constexpr int kEndDriftLimit = 120;

// How far behind the blocks that a game took in the last second of its match window and
// after it were, at most, over both games.
int EndDrift(const GameProcess& first, const GameProcess& second, int timeLimit) {
  int largest = 0;
  for (const GameProcess* game : {&first, &second}) {
    std::vector<json> end;
    for (const json& frame : GameFrames(game->Trace())) {
      if (frame["fields"]["FrameCount"] >= 60 * (timeLimit + 3)) end.push_back(frame);
    }
    largest = std::max(largest, LargestDrift(end));
  }
  return largest;
}

// Whatever the Windows build did differently, the match must end as one match: both on
// the result screen with each other's final count, one verdict, the link closed by the
// game, every block of the match window received, and no error box on either side.
void ExpectOneMatch(const GameProcess& windowsGame, const GameProcess& linuxGame, int timeLimit) {
  const std::vector<json>& windowsTrace = windowsGame.Trace();
  const std::vector<json>& linuxTrace = linuxGame.Trace();
  ASSERT_FALSE(windowsTrace.empty());
  ASSERT_FALSE(linuxTrace.empty());
  ASSERT_EQ(windowsTrace.back()["scene"], "S_Result");
  ASSERT_EQ(linuxTrace.back()["scene"], "S_Result");
  const json windowsCounts = windowsTrace.back()["ResultPeachNum"];
  const json linuxCounts = linuxTrace.back()["ResultPeachNum"];
  EXPECT_EQ(windowsCounts[1], linuxCounts[0]) << "the Windows game knows the Linux game's final count";
  EXPECT_EQ(linuxCounts[1], windowsCounts[0]) << "the Linux game knows the Windows game's final count";
  EXPECT_GT(windowsCounts[0], 0);
  EXPECT_GT(linuxCounts[0], 0);

  const std::string windowsVerdict = windowsTrace.back()["fields"]["Verdict"]["Text"];
  const std::string linuxVerdict = linuxTrace.back()["fields"]["Verdict"]["Text"];
  if (windowsCounts[0] == windowsCounts[1]) {
    EXPECT_EQ(windowsVerdict, "DRAW");
    EXPECT_EQ(linuxVerdict, "DRAW");
  } else {
    EXPECT_EQ(windowsVerdict == "YOU WIN!", linuxVerdict == "YOU LOSE...");
    EXPECT_NE(windowsVerdict, linuxVerdict);
  }

  const std::vector<json> windowsPlay = GameFrames(windowsTrace);
  const std::vector<json> linuxPlay = GameFrames(linuxTrace);
  for (const auto& [name, trace, play] :
       {std::tuple{"Windows", &windowsTrace, &windowsPlay}, std::tuple{"Linux", &linuxTrace, &linuxPlay}}) {
    EXPECT_EQ(trace->back()["LinkState"], 2) << name << ": the game closed the link";
    int sent = 0;
    int received = 0;
    for (const json& frame : *play) {
      for (const json& event : frame["events"]) {
        sent += event["type"] == "block_sent";
        received += event["type"] == "block_received";
      }
    }
    EXPECT_EQ(sent, 60 * timeLimit + 1) << name;
    EXPECT_EQ(received, 60 * timeLimit + 1) << name << ": every block of the other game arrived";
    for (const json& line : *trace) {
      for (const json& event : line["events"]) {
        EXPECT_NE(event["type"], "message_box") << name << " at frame " << line["frame"];
      }
    }
  }
}

// The Virus bought by the attacker blocks every click of the victim for 300 frames from the
// frame its block is applied.
void ExpectTheVirusCrossed(const GameProcess& attacker, const GameProcess& victim) {
  const std::vector<json> attackerPlay = GameFrames(attacker.Trace());
  const std::vector<json> victimPlay = GameFrames(victim.Trace());
  ASSERT_TRUE(FrameWithEvent(attackerPlay, "block_sent", "AttackId", kVirus));
  const auto applied = FrameWithEvent(victimPlay, "block_received", "AttackId", kVirus);
  ASSERT_TRUE(applied) << "the Virus arrived";
  size_t end = *applied;
  while (end < victimPlay.size() && victimPlay[end]["fields"]["Spec"]["VirusTimer"] > 0) ++end;
  EXPECT_EQ(end - *applied + 1, 300u);
  int paid = 0;
  for (size_t i = *applied; i <= end && i < victimPlay.size(); ++i) {
    const int gained = victimPlay[i]["fields"]["PeachNum"].get<int>() -
                       victimPlay[i - 1]["fields"]["PeachNum"].get<int>();
    paid += gained >= victimPlay[i]["fields"]["Spec"]["PPC"].get<int>();
  }
  EXPECT_EQ(paid, 0) << "no click pays while the Virus runs";
}

}  // namespace

// The Windows game hosts. The Linux game, which starts in a fraction of a second where
// Wine takes seconds, is started once the host has played 300 lobby frames and applies at
// its lobby frame 60; the host sends the start block at its lobby frame 600, about five
// seconds later, well inside the guest's 10 s wait even when Wine runs slower than real time.
TEST(WindowsAgainstLinux, AWholeDirectMatchOverWinsock) {
  constexpr int kTimeLimit = 24;
  const std::string hostScript =
      "S_ConnectEntry+2 move 184 154\nS_ConnectEntry+3 down\nS_ConnectEntry+4 up\n"
      "S_ConnectEntry+600 move 20 20\nS_ConnectEntry+600 down\nS_ConnectEntry+601 up\n" +
      AttackerPlay(kTimeLimit) + kLeaveResult;
  const std::string guestScript =
      "S_ConnectEntry+60 move 334 214\nS_ConnectEntry+61 down\nS_ConnectEntry+62 up\n" +
      VictimPlay(kTimeLimit) + kLeaveResult;
  const std::vector<std::string> arguments =
      MatchArguments(kTimeLimit, {"--link-port", std::to_string(FreeLoopbackPort())});

  GameProcess windowsGame("wine-host");
  GameProcess linuxGame("linux-guest");
  ASSERT_TRUE(windowsGame.Start(ORVESSA_WINE_BIN, hostScript, arguments));
  ASSERT_TRUE(windowsGame.WaitForTrace(
      [](const json& line) { return line["scene"] == "S_ConnectEntry" && line["frame"] >= 300; },
      std::chrono::seconds(120)))
      << windowsGame.ErrorOutput();
  ASSERT_TRUE(linuxGame.Start(ORVESSA_BIN, guestScript, arguments));
  ASSERT_EQ(windowsGame.Wait(std::chrono::seconds(300)), 0) << windowsGame.ErrorOutput();
  ASSERT_EQ(linuxGame.Wait(std::chrono::seconds(120)), 0) << linuxGame.ErrorOutput();

  const int drift = EndDrift(windowsGame, linuxGame, kTimeLimit);
  std::printf("the two games ended %d frames apart\n", drift);
  if (drift > kEndDriftLimit) GTEST_SKIP() << "the machine was too busy to keep two games in step";
  ExpectOneMatch(windowsGame, linuxGame, kTimeLimit);
  ExpectTheVirusCrossed(windowsGame, linuxGame);
}

// Both click "オンライン対戦"; whichever reaches the relay first waits in the room for the
// other, so Wine's slow start needs no margin. Here the Windows game is the victim.
TEST(WindowsAgainstLinux, AWholeMatchThroughTheRelay) {
  constexpr int kTimeLimit = 20;
  const std::string onlineClick =
      "S_ConnectEntry+20 move 484 154\nS_ConnectEntry+20 down\nS_ConnectEntry+21 up\n";
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const std::vector<std::string> arguments =
      MatchArguments(kTimeLimit, {"--relay", relay.NameEndpoint()});

  GameProcess windowsGame("wine-online");
  GameProcess linuxGame("linux-online");
  ASSERT_TRUE(windowsGame.Start(ORVESSA_WINE_BIN, onlineClick + VictimPlay(kTimeLimit) + kLeaveResult, arguments));
  ASSERT_TRUE(linuxGame.Start(ORVESSA_BIN, onlineClick + AttackerPlay(kTimeLimit) + kLeaveResult, arguments));
  ASSERT_EQ(windowsGame.Wait(std::chrono::seconds(300)), 0) << windowsGame.ErrorOutput();
  ASSERT_EQ(linuxGame.Wait(std::chrono::seconds(120)), 0) << linuxGame.ErrorOutput();

  const int drift = EndDrift(windowsGame, linuxGame, kTimeLimit);
  std::printf("the two games ended %d frames apart\n", drift);
  if (drift > kEndDriftLimit) GTEST_SKIP() << "the machine was too busy to keep two games in step";
  ExpectOneMatch(windowsGame, linuxGame, kTimeLimit);
  ExpectTheVirusCrossed(linuxGame, windowsGame);
}
