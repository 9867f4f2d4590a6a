/*
 * Runs the built game binaries as child processes and checks their exit codes, traces, screenshots
 * and printed output. The fixture gives each test its own directory; its Start writes the script
 * there, waits for the game to end and parses the trace. The BothBuilds tests run once per binary,
 * and the bad script test uses one binary only.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "testkit/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int ExitCode = -1;
  std::vector<nlohmann::json> Trace;
};

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's files.
    Dir = fs::temp_directory_path() /
          ("orvessa-headless-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    // A parameterised test's name contains a slash, as in FrameLimitEndsTheRun/0, so more than one
    // level may have to be made.
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  RunResult Start(const std::string& binary, const std::string& script, const std::vector<std::string>& extra) {
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the game starts.
    std::ofstream(Dir / "script.txt") << script;
    std::vector<std::string> args = {binary, "--headless", "--seed", "1", "--script", (Dir / "script.txt").string(),
                                     "--trace", (Dir / "trace.jsonl").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult run;
    ChildProcess game;
    if (game.Start(args, OutputToFiles("", (Dir / "stderr.txt").string()))) run.ExitCode = game.Wait().ExitCode();
    std::ifstream trace(Dir / "trace.jsonl");
    // Unlike a parse with exceptions off, this throws on a malformed line, which fails the test.
    for (std::string line; std::getline(trace, line);) run.Trace.push_back(nlohmann::json::parse(line));
    return run;
  }

  fs::path Dir;
};

// Width and height from a PNG file's IHDR chunk.
std::pair<int, int> PngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  // A file shorter than 24 bytes leaves the stream failed, so it gives {0, 0} just as a wrong
  // signature does.
  if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
  auto be32 = [&](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  // Width and height are big-endian at offsets 16 and 20: the bytes 0, 0, 2, 128 give 2 * 256 +
  // 128 = 640.
  return {be32(16), be32(20)};
}

class BothBuilds : public HeadlessRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BothBuilds, ScriptDrivesInputAndTraceRecordsEveryFrame) {
  const RunResult run = Start(GetParam(),
                        "5 move 10 20\n"
                        "6 down\n"
                        "8 up\n"
                        "S_Start+12 move 1 2\n"
                        "20 close\n",
                        {"--frames", "100", "--screenshot", "3:" + (Dir / "shot.png").string()});
  ASSERT_EQ(run.ExitCode, 0);
  // The close in frame 20 ends the run in that frame's message step.
  ASSERT_EQ(run.Trace.size(), 20u);
  for (size_t i = 0; i < run.Trace.size(); ++i) {
    EXPECT_EQ(run.Trace[i]["frame"], i);
    EXPECT_EQ(run.Trace[i]["scene"], "S_Start");
    EXPECT_EQ(run.Trace[i]["LinkState"], 2);
    EXPECT_EQ(run.Trace[i]["LinkHandle"], -1);
  }
  // Entries 0 and 1 are the position. Entry 2 follows the button: 1 in the frame it goes down (6),
  // 2 while it stays down (7), and 0 once it is released (8).
  auto mouse = [&](int frame, int entry) { return run.Trace[frame]["Mouse"][entry].get<int>(); };
  EXPECT_EQ(mouse(4, 0), 0);
  EXPECT_EQ(mouse(5, 0), 10);
  EXPECT_EQ(mouse(5, 1), 20);
  EXPECT_EQ(mouse(5, 2), 0);
  EXPECT_EQ(mouse(6, 2), 1);
  EXPECT_EQ(mouse(7, 2), 2);
  EXPECT_EQ(mouse(8, 2), 0);
  EXPECT_EQ(mouse(11, 0), 10);
  // S_Start+12 counts from the scene's first frame, which is frame 0 here, so the move arrives in
  // frame 12 and frame 11 still has the old position.
  EXPECT_EQ(mouse(12, 0), 1);
  EXPECT_EQ(mouse(12, 1), 2);
  EXPECT_EQ(PngSize(Dir / "shot.png"), std::make_pair(640, 480));
}

TEST_P(BothBuilds, FrameLimitEndsTheRun) {
  const RunResult run = Start(GetParam(), "", {"--frames", "7"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Trace.size(), 7u);
}

// The line marks the flip that shows frame 0's drawing, so a run of one frame (never
// flipped after drawing) prints none, and a long run prints one.
TEST_P(BothBuilds, FirstFrameReportComesOnceAfterTheFirstDrawnFrameIsShown) {
  for (const auto& [frames, lines] : {std::pair{"1", 0}, std::pair{"2", 1}, std::pair{"30", 1}}) {
    ChildProcess game;
    ASSERT_TRUE(game.Start({GetParam(), "--headless", "--seed", "1", "--frames", frames, "--report-first-frame"},
                           OutputToFiles((Dir / "stdout.txt").string(), "/dev/null")));
    ASSERT_EQ(game.Wait().ExitCode(), 0);
    std::ifstream out(Dir / "stdout.txt");
    int reports = 0;
    for (std::string line; std::getline(out, line);) {
      double ms = -1;
      // Every line on standard output must be a report, so any other printed text fails the test
      // too.
      ASSERT_EQ(std::sscanf(line.c_str(), "first frame presented after %lf ms", &ms), 1) << line;
      EXPECT_GT(ms, 0.0);
      ++reports;
    }
    EXPECT_EQ(reports, lines) << frames << " frames";
  }
}

INSTANTIATE_TEST_SUITE_P(Games, BothBuilds, ::testing::Values(ORVESSA_BIN, ORVESSA_OFFLINE_BIN));

TEST_F(HeadlessRunTest, BadScriptIsRefusedBeforeTheWindowOpens) {
  const RunResult run = Start(ORVESSA_BIN, "3 jump\n", {"--frames", "5"});
  EXPECT_EQ(run.ExitCode, 1);
  std::ifstream err(Dir / "stderr.txt");
  std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("line 1: unknown event"), std::string::npos) << message;
}

}  // namespace
