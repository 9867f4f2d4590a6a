// The Windows build, unpacked from its zip and run under Wine, against the Linux build:
// the score-attack loop with a real score submission, a whole game's replay proven by the
// Linux ranking server, and the game scene drawn to the same picture.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/ranking/RankingTestSupport.h"
#include "testkit/BusyGameScript.h"
#include "testkit/HeadlessRun.h"
#include "testkit/LoopbackHttpListener.h"

namespace {

using nlohmann::json;

// --- Scripts ---------------------------------------------------------------------------

std::string Click(const std::string& anchor, long offset, int x, int y) {
  const std::string at = anchor + "+" + std::to_string(offset) + " ";
  return at + "move " + std::to_string(x) + " " + std::to_string(y) + "\n" + at + "down\n" +
         anchor + "+" + std::to_string(offset + 1) + " up\n";
}

std::string StartScoreAttack() {
  return Click("S_Start", 10, 5, 5) + Click("S_Start", 90, 192, 164);
}

// --- Pictures --------------------------------------------------------------------------

struct SurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

Surface LoadRgba(const std::string& path) {
  Surface loaded(IMG_Load(path.c_str()));
  if (!loaded) return nullptr;
  return Surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

struct PictureDifference {
  double MeanChannelError = 0;  // over every channel of every pixel, 0..255
  double ShareOfPixelsOff = 0;  // pixels with a channel more than 16 apart
};

PictureDifference Compare(SDL_Surface* a, SDL_Surface* b) {
  PictureDifference difference;
  long total = 0;
  long off = 0;
  for (int y = 0; y < a->h; ++y) {
    const auto* rowA = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
    const auto* rowB = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
    for (int x = 0; x < a->w; ++x) {
      int largest = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const int apart = std::abs(rowA[4 * x + channel] - rowB[4 * x + channel]);
        total += apart;
        largest = std::max(largest, apart);
      }
      off += largest > 16;
    }
  }
  const double pixels = static_cast<double>(a->w) * a->h;
  difference.MeanChannelError = static_cast<double>(total) / (3 * pixels);
  difference.ShareOfPixelsOff = static_cast<double>(off) / pixels;
  return difference;
}

}  // namespace

// --- Score attack ----------------------------------------------------------------------

TEST(WindowsGame, PlaysScoreAttackFromTitleToResultAndSendsTheScore) {
  LoopbackHttpListener listener;
  const std::string script = StartScoreAttack() + Click("S_Game", 300, 80, 240) +
                             Click("S_Game", 304, 80, 240) + Click("S_Game", 308, 80, 240) +
                             Click("S_Result", 40, 150, 366) + "S_Result+42 text はな\n" +
                             Click("S_Result", 50, 364, 364) + Click("S_Result", 60, 5, 5) +
                             "S_Start+20 close\n";
  const HeadlessRun run =
      RunHeadless(ORVESSA_WINE_BIN, script, 6000,
                  {"--time-limit", "10", "--ranking",
                   "127.0.0.1:" + std::to_string(listener.Port())});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  std::vector<std::string> path;
  for (const json& change : run.Events("scene_change")) path.push_back(change["to"]);
  EXPECT_EQ(path, (std::vector<std::string>{"S_Game", "S_Result", "S_Start"}));

  const long result = run.FirstFrameOf("S_Result");
  ASSERT_GE(result, 0);
  const int score = run.Frames[result]["ResultPeachNum"][0];
  EXPECT_GE(score, 3) << "three clicks on the peach";
  std::string request;
  ASSERT_TRUE(listener.WaitForRequest(0, 10000, request)) << "the score went out over Winsock";
  const std::string authority = "127.0.0.1:" + std::to_string(listener.Port());
  EXPECT_EQ(request, ExpectedScoreRequest(authority, "name=%E3%81%AF%E3%81%AA&score=" +
                                                         std::to_string(score)));
  EXPECT_EQ(run.Fields(result + 51)["State"], 4) << "the result screen reports success";
}

// The rules must come out the same from both compilers: a whole busy game played by the
// Windows build sends its replay to the Linux server, which replays it with the Linux
// build of the same rules and proves it.
TEST(WindowsGame, ItsReplayOfAWholeGameIsProvenByTheLinuxServer) {
  ScratchFolder dir("wine-replay");
  RankingServerProcess server(dir.File("scores.db"), dir.File("server"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const HeadlessRun run = RunHeadless(ORVESSA_WINE_BIN, BusyGameScript("wine"), 12500,
                                      {"--ranking", "127.0.0.1:" + std::to_string(server.port())});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const long result = run.FirstFrameOf("S_Result");
  ASSERT_GE(result, 0);
  const int score = run.Frames[result]["ResultPeachNum"][0];
  EXPECT_GT(score, 20000) << "the game bought buildings";

  httplib::Client client("127.0.0.1", server.port());
  json entry;
  for (int attempt = 0; attempt < 600 && entry.is_null(); ++attempt) {
    for (const char* list : {"proven", "unproven"}) {
      auto res = client.Get(std::string("/api/top?list=") + list);
      if (!res || res->status != 200) continue;
      const json listed = json::parse(res->body);
      for (const json& row : listed["scores"]) {
        if (row["name"] == "wine" && row["proof"] != "pending") entry = row;
      }
    }
    if (entry.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(entry.is_null()) << server.Log();
  EXPECT_EQ(entry["proof"], "proven") << entry.dump();
  EXPECT_EQ(entry["score"], score);
}

TEST(WindowsGame, OfflineBuildPlaysToTheResultAndItsSendFails) {
  const std::string script = StartScoreAttack() + Click("S_Result", 40, 364, 364) +
                             Click("S_Result", 50, 544, 384) + "S_Result+70 close\n";
  const HeadlessRun run =
      RunHeadless(ORVESSA_OFFLINE_WINE_BIN, script, 6000, {"--time-limit", "5"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const long result = run.FirstFrameOf("S_Result");
  ASSERT_GE(result, 0) << "the game reached the result screen";
  EXPECT_EQ(run.Fields(result + 40)["State"], 5) << "sending fails at once offline";
}

// --- The same picture ------------------------------------------------------------------

// The shop's balloon over a game in play: pictures loaded by Japanese names, blending, and
// Japanese text from the same font file (Wine has no Japanese font of its own, so the
// Windows build takes the one it ships). Both builds use the same FreeType and SDL
// versions, so the pictures should agree to the last bit; the tolerance only absorbs a
// different compiler's rounding in text rasterising: a mean channel error under 0.5 and
// under 0.5 % of pixels more than 16 apart.
TEST(WindowsGame, DrawsTheGameSceneLikeTheLinuxBuild) {
  std::string script;
  {
    std::ifstream in(ORVESSA_PLAY_SCRIPT);
    std::stringstream text;
    text << in.rdbuf();
    script = text.str();
  }
  ASSERT_FALSE(script.empty());
  const HeadlessRun linuxRun = RunHeadless(ORVESSA_BIN, script, 1000, {"--seed", "7"});
  ASSERT_EQ(linuxRun.ExitCode, 0) << linuxRun.Stderr;
  const long start = linuxRun.FirstFrameOf("S_Game");
  ASSERT_GT(start, 0);
  const long shotFrame = start + 750;

  const std::string folder = ::testing::TempDir();
  const std::string linuxShot = folder + "/orvessa-linux-game.png";
  const std::string windowsShot = folder + "/orvessa-windows-game.png";
  const std::vector<std::string> shot = {"--seed", "7", "--screenshot",
                                         std::to_string(shotFrame) + ":"};
  auto arguments = [&](const std::string& file) {
    std::vector<std::string> args = shot;
    args.back() += file;
    return args;
  };
  const HeadlessRun linuxShotRun =
      RunHeadless(ORVESSA_BIN, script, shotFrame + 2, arguments(linuxShot));
  ASSERT_EQ(linuxShotRun.ExitCode, 0) << linuxShotRun.Stderr;
  const HeadlessRun windowsShotRun =
      RunHeadless(ORVESSA_WINE_BIN, script, shotFrame + 2, arguments(windowsShot));
  ASSERT_EQ(windowsShotRun.ExitCode, 0) << windowsShotRun.Stderr;
  EXPECT_EQ(windowsShotRun.FirstFrameOf("S_Game"), start) << "the same script, the same run";

  Surface linuxPicture = LoadRgba(linuxShot);
  Surface windowsPicture = LoadRgba(windowsShot);
  ASSERT_TRUE(linuxPicture) << IMG_GetError();
  ASSERT_TRUE(windowsPicture) << IMG_GetError();
  ASSERT_EQ(windowsPicture->w, 640);
  ASSERT_EQ(windowsPicture->h, 480);
  ASSERT_EQ(linuxPicture->w, 640);
  ASSERT_EQ(linuxPicture->h, 480);
  const PictureDifference difference = Compare(linuxPicture.get(), windowsPicture.get());
  std::printf("game scene, Windows against Linux: mean channel error %.4f, %.4f %% of pixels off\n",
              difference.MeanChannelError, 100 * difference.ShareOfPixelsOff);
  EXPECT_LT(difference.MeanChannelError, 0.5);
  EXPECT_LT(difference.ShareOfPixelsOff, 0.005);
}
