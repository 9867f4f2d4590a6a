// The whole score-attack loop through the real headless binaries: title, menu, game,
// result, send (the score, then its replay) or cancel, title, and into the next game. A played game is 11 000 frames of
// the heaviest drawing, so each build plays one in full.
#include <gtest/gtest.h>

#include <string>

#include "testkit/HeadlessRun.h"
#include "testkit/LoopbackHttpListener.h"

namespace {

std::string Click(const std::string& anchor, long offset, int x, int y) {
  const std::string at = anchor + "+" + std::to_string(offset) + " ";
  return at + "move " + std::to_string(x) + " " + std::to_string(y) + "\n" + at + "down\n" +
         anchor + "+" + std::to_string(offset + 1) + " up\n";
}

// Opens the title menu and starts score attack once the buttons have come to rest.
std::string StartScoreAttack() {
  return Click("S_Start", 10, 5, 5) + Click("S_Start", 90, 192, 164);
}

// Clicks on the big peach once the count-in is over.
std::string ClickThePeach(int times) {
  std::string script;
  for (int i = 0; i < times; ++i) script += Click("S_Game", 400 + 4 * i, 80, 240);
  return script;
}

TEST(ScoreAttackLoop, SendsTheTypedNameAndStartsAgain) {
  LoopbackHttpListener listener;
  // A server from before replays: the score is taken, the replay's path is not known,
  // and the score still counts as sent.
  listener.SetAnswers({{LoopbackHttpListener::Answer::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"},
                       {LoopbackHttpListener::Answer::Reply,
                        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}});
  const std::string script = StartScoreAttack() + ClickThePeach(5) +
                             Click("S_Result", 40, 150, 366) + "S_Result+42 text はな\n" +
                             Click("S_Result", 50, 364, 364) + Click("S_Result", 60, 5, 5) +
                             StartScoreAttack() + "S_Game+10 close\n";
  const HeadlessRun run = RunHeadless(
      ORVESSA_BIN, script, 20000, {"--ranking", "127.0.0.1:" + std::to_string(listener.Port())});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  std::vector<std::string> path;
  for (const nlohmann::json& change : run.Events("scene_change")) path.push_back(change["to"]);
  const std::vector<std::string> expected = {"S_Game", "S_Result", "S_Start", "S_Game"};
  ASSERT_EQ(path, expected);
  // The script closed the window in the second game, not the frame limit.
  EXPECT_LT(run.Frames.size(), 20000u);

  const long firstResult = run.FirstFrameOf("S_Result");
  const int score = run.Frames[firstResult]["ResultPeachNum"][0];
  EXPECT_GE(score, 5);
  EXPECT_EQ(run.Frames[firstResult]["ResultPeachNum"][1], -1);

  std::string request;
  ASSERT_TRUE(listener.WaitForRequest(0, 10000, request));
  const std::string body = "name=%E3%81%AF%E3%81%AA&score=" + std::to_string(score);
  const std::string authority = "127.0.0.1:" + std::to_string(listener.Port());
  EXPECT_EQ(request, ExpectedScoreRequest(authority, body));
  EXPECT_EQ(run.Fields(firstResult + 51)["State"], 4);

  // After the score, in the same wait, the game's replay on a connection of its own.
  std::string replay;
  ASSERT_TRUE(listener.WaitForRequest(1, 10000, replay));
  const std::string head = "POST http://" + authority + "/api/replay HTTP/1.1\r\n";
  EXPECT_EQ(replay.substr(0, head.size()), head);
  const std::size_t replayBody = replay.find("\r\n\r\n");
  ASSERT_NE(replayBody, std::string::npos);
  EXPECT_EQ(replay.substr(replayBody + 4, 4), "ORVR");
  EXPECT_EQ(listener.ConnectionCount(), 2u);
}

TEST(ScoreAttackLoop, OfflineBuildPlaysTheLoopAndItsSendFails) {
  const std::string script = StartScoreAttack() + Click("S_Result", 40, 364, 364) +
                             Click("S_Result", 50, 544, 384) + Click("S_Result", 60, 544, 384) +
                             "S_Start+20 close\n";
  LoopbackHttpListener listener;
  const HeadlessRun run = RunHeadless(ORVESSA_OFFLINE_BIN, script, 20000,
                                      {"--ranking", "127.0.0.1:" + std::to_string(listener.Port())});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(listener.ConnectionCount(), 0u) << "neither the score nor its replay is sent";
  std::vector<std::string> path;
  for (const nlohmann::json& change : run.Events("scene_change")) path.push_back(change["to"]);
  const std::vector<std::string> expected = {"S_Game", "S_Result", "S_Start"};
  ASSERT_EQ(path, expected);
  const long result = run.FirstFrameOf("S_Result");
  EXPECT_EQ(run.Fields(result + 40)["State"], 5);
  EXPECT_EQ(run.Fields(result + 50)["State"], 1);
  EXPECT_EQ(run.Fields(result + 60)["State"], 6);
}

}  // namespace
