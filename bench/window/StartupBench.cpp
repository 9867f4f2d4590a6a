// Time from process start to the first presented frame of the game's own picture, headless
// and in a window on a private X server, against a bare SDL program that loads the same
// picture and presents it once. Each program prints a line right after that present (the
// game with --report-first-frame, at the flip that shows the title frame 0 drew), and the
// time is taken when the line arrives. Rounds alternate the programs; medians are
// compared. Sound is off in every program.
//
//   bench_startup [GAME]   GAME: another build of orvessa to measure, for before/after
//                          (one that knows --report-first-frame)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/Measures.h"
#include "testkit/ChildProcess.h"
#include "testkit/PrivateXServer.h"

namespace {

constexpr int kRounds = 9;
constexpr std::chrono::seconds kTimeout{30};
constexpr double kGoal = 1.5;

// Milliseconds from starting the program to the output that marks its first frame; -1 if
// it never came. Standard error is left out of the output, where a marker is not looked for.
double MillisecondsToLine(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& marker) {
  ChildSetup setup;
  setup.collectOutput = true;
  setup.stderrFile = "/dev/null";
  setup.environment = env;
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child;
  if (!child.Start(argv, setup) || !child.WaitForOutput(marker, kTimeout)) return -1;
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  child.WaitOrKill(kTimeout);
  return elapsed.count();
}

struct Side {
  std::vector<std::string> Argv;
  std::string Marker;
};

// Prints the medians of both sides and their ratio; false if either side failed.
bool Compare(const char* where, const Side& bare, const Side& game, const std::vector<std::string>& env) {
  std::vector<double> bareTimes, gameTimes;
  for (int round = 0; round < kRounds; ++round) {
    const double bareTime = MillisecondsToLine(bare.Argv, env, bare.Marker);
    const double gameTime = MillisecondsToLine(game.Argv, env, game.Marker);
    if (bareTime < 0 || gameTime < 0) {
      std::printf("start-up %s: the %s program showed no frame\n", where, bareTime < 0 ? "bare" : "game's");
      return false;
    }
    bareTimes.push_back(bareTime);
    gameTimes.push_back(gameTime);
  }
  const double bareMedian = Median(bareTimes), gameMedian = Median(gameTimes);
  const double ratio = gameMedian / bareMedian;
  std::printf("start-up %-8s game %.0f ms, bare SDL %.0f ms to the first frame: %.2f x (goal at most %.1f)%s\n",
              where, gameMedian, bareMedian, ratio, kGoal, ratio > kGoal ? "  OVER" : "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string assets = ORVESSA_ASSET_DIR;
  const std::string picture = assets + "/Graph/タイトル.png";
  const std::vector<std::string> game = {argc > 1 ? argv[1] : ORVESSA_GAME, "--assets", assets, "--seed", "1",
                                         "--frames", "2", "--report-first-frame"};
  const std::string gameMarker = "first frame presented";
  const std::vector<std::string> silent = {"SDL_AUDIODRIVER=none"};

  auto with = [](std::vector<std::string> args, std::vector<std::string> extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  bool ok = Compare("headless", Side{{ORVESSA_BARE_WINDOW, "--headless", "--first-frame", picture}, "presented"},
                    Side{with(game, {"--headless"}), gameMarker}, silent);

  PrivateXServer server;
  if (server.Display.empty()) {
    std::puts("start-up window: skipped, Xvfb is not available (tools/install-deps.sh installs it)");
  } else {
    ok = Compare("window", Side{{ORVESSA_BARE_WINDOW, "--first-frame", picture}, "presented"}, Side{game, gameMarker},
                 {"DISPLAY=" + server.Display, "SDL_AUDIODRIVER=none"}) &&
         ok;
  }
  return ok ? 0 : 1;
}
