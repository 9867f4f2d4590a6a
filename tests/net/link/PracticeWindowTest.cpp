// A whole practice match against つよい in a real window on a private X server, chosen
// through the lobby by script, paced at 60 frames a second, up to the result's verdict.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "MatchScript.h"
#include "testkit/ChildProcess.h"
#include "testkit/PrivateXServer.h"
#include "testkit/ScratchFolder.h"

namespace {

// The offset of 64 moves from a button's corner to its middle: Click(2, 60, 320) moves to (124,
// 384) and presses on lobby frame 2, then releases on frame 3.
std::string Click(int frame, int x, int y) {
  const std::string at = "S_ConnectEntry+" + std::to_string(frame);
  return at + " move " + std::to_string(x + 64) + " " + std::to_string(y + 64) + "\n" + at + " down\n" +
         "S_ConnectEntry+" + std::to_string(frame + 1) + " up\n";
}

TEST(PracticeWindow, AWholeMatchAgainstTheComputerReachesTheVerdict) {
  PrivateXServer server;
  // Without a display the test is skipped, not failed.
  if (server.Display.empty()) GTEST_SKIP() << "Xvfb is not available (tools/install-deps.sh installs it)";
  ScratchFolder folder("practice-window");
  ASSERT_FALSE(folder.path().empty());
  MatchScript play;
  // 300 frames at 60 a second fill the five seconds of the time limit.
  play.ClickPeach(kFirstPlayFrame, kFirstPlayFrame + 300);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before the game is started.
  std::ofstream(folder.File("script.txt")) << Click(2, 60, 320) + Click(6, 420, 150) + play.Text();

  ChildProcess game;
  ChildSetup setup = OutputToFiles(folder.File("stderr.txt"), folder.File("stderr.txt"));
  setup.workingDirectory = folder.path();
  // SDL's dummy audio driver lets the game run on a machine with no sound device.
  setup.environment = {"DISPLAY=" + server.Display, "SDL_AUDIODRIVER=dummy"};
  // Lobby, iris, five seconds of play and the closing: about 800 frames, 14 seconds.
  ASSERT_TRUE(game.Start({ORVESSA_BIN, "--start-scene", "lobby", "--time-limit", "5", "--seed", "3", "--frames",
                          "900", "--script", folder.File("script.txt"), "--trace", folder.File("trace.jsonl")},
                         setup));
  // An empty result must stop the test here, since the exit code is read from it next.
  const std::optional<ChildExit> exit = game.WaitOrKill(std::chrono::seconds(120));
  ASSERT_TRUE(exit.has_value());
  ASSERT_EQ(exit->ExitCode(), 0);

  std::vector<nlohmann::json> trace;
  std::ifstream lines(folder.File("trace.jsonl"));
  // One JSON document per line; a line cut short makes parse throw, which fails the test.
  for (std::string line; std::getline(lines, line);) trace.push_back(nlohmann::json::parse(line));
  ASSERT_FALSE(trace.empty());
  const nlohmann::json& last = trace.back();
  ASSERT_EQ(last["scene"], "S_Result");
  const int32_t mine = last["ResultPeachNum"][0];
  const int32_t theirs = last["ResultPeachNum"][1];
  EXPECT_GT(mine, 0) << "the player's clicks counted";
  EXPECT_GT(theirs, 0) << "the computer's count arrived";
  // The expected text follows from the recorded counts, so the test holds whichever side wins.
  EXPECT_EQ(last["fields"]["Verdict"]["Text"], mine > theirs ? "YOU WIN!" : mine < theirs ? "YOU LOSE..." : "DRAW");
  bool playedComputer = false;
  // Every frame is searched because the lobby and result frames need not carry a Computer entry;
  // contains guards the lookup in those that lack it.
  for (const auto& frame : trace) {
    if (frame.contains("Computer") && frame["Computer"]["Strength"] == "つよい") playedComputer = true;
  }
  EXPECT_TRUE(playedComputer);
}

}  // namespace
