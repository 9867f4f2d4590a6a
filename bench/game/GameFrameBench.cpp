// One frame of the game scene, measured over whole simulated games (11 222 frames each:
// opening, count-in, three minutes of play, end pause and closing), update alone and
// update with drawing on the headless software renderer, next to a bare frame (clear and
// present) of the same renderer. Prints each per-frame cost and its ratio to the bare
// frame.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "bench/game/GameBot.h"
#include "input/Input.h"
#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "scene/S_Game.h"

namespace {

constexpr int kGameFrames = 31 + 11160 + 31;

class NoSceneChange : public ISceneChanger {
 public:
  void ChangeScene(eScene) override {}
};

// CPU time of this thread in seconds: the machine may be shared, and time spent waiting
// for a core is not the frame's cost.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Whether the coming update is a play frame: the iris is open and play time is left.
bool IsPlayFrame(const S_Game& game) {
  return (game.FrameCount > 0 || game.MaskSize > 60) && game.PlaySecond() < game.TimeLimit;
}

// Plays whole games; `draw` adds the scene's drawing and the present of each frame.
// Only the scene's own work (and for drawn frames the clear and present) is timed. The
// "frame" counter averages every frame of the game, "play_frame" only the play frames
// (the opening and closing redraw the full-screen iris mask in each of their 62 frames).
void PlayGames(benchmark::State& state, bool draw) {
  long frames = 0;
  long playFrames = 0;
  double playSeconds = 0;
  for (auto _ : state) {
    NoSceneChange changer;
    const GameSettings settings;
    S_Game* game = new S_Game(&changer, settings);
    game->Initialize();
    GameBot bot;
    double spent = 0;
    for (int frame = 0; frame < kGameFrames; ++frame) {
      bot.Act(*game);
      ProcessMessage();
      gpUpdateKey();
      gpUpdateMouse();
      const bool play = IsPlayFrame(*game);
      const double start = ThreadSeconds();
      if (draw) ClearDrawScreen();
      game->Update();
      if (draw) {
        game->Draw();
        ScreenFlip();
      }
      const double taken = ThreadSeconds() - start;
      spent += taken;
      if (play) {
        playSeconds += taken;
        ++playFrames;
      }
      // The frame loop hands the recorded events to the trace or drops them.
      TakeRecordedEvents();
    }
    benchmark::DoNotOptimize(game->Field.PeachNum);
    game->Finalize();
    delete game;
    frames += kGameFrames;
    state.SetIterationTime(spent);
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(frames),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["play_frame"] = playSeconds / static_cast<double>(playFrames);
}

void BM_GameUpdate(benchmark::State& state) { PlayGames(state, false); }
void BM_GameUpdateAndDraw(benchmark::State& state) { PlayGames(state, true); }

void BM_BareFrame(benchmark::State& state) {
  long frames = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    ClearDrawScreen();
    ScreenFlip();
    state.SetIterationTime(ThreadSeconds() - start);
    ++frames;
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(frames),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BareFrame)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_GameUpdate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameUpdateAndDraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Collects each benchmark's seconds per frame to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      for (const char* counter : {"frame", "play_frame"}) {
        const auto found = run.counters.find(counter);
        if (found != run.counters.end()) PerFrame[name + " " + counter] = found->second.value;
      }
    }
  }

  void PrintRatios() const {
    const auto bare = PerFrame.find("BM_BareFrame frame");
    std::printf("\nPer frame (goals for a play frame: update < 20 us, update and draw < 2 ms):\n");
    for (const auto& [name, seconds] : PerFrame) {
      std::printf("  %-32s %10.2f us", name.c_str(), seconds * 1e6);
      if (bare != PerFrame.end() && bare->second > 0) std::printf("   %8.2f x bare frame", seconds / bare->second);
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> PerFrame;
};

}  // namespace

int main(int argc, char** argv) {
  PlatformConfig config;
  config.Headless = true;
  SetPlatformConfig(config);
  ApplyPreInitSettings();
  if (DxLib_Init() != 0) {
    std::fprintf(stderr, "game_frame_bench: the headless platform did not start\n");
    return 1;
  }
  ApplyPostInitSettings();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  DxLib_End();
  return 0;
}
