// CPU cost of the game's scenes in a real window against a bare SDL window showing the
// game's backdrop, on a private X server (Xvfb), where SDL picks the renderer a machine
// without a working GPU driver gets. Each program runs for a fixed wall interval after a
// warm-up; its process CPU time over that interval is its share of a core, and the frames
// it showed meanwhile (the game's trace lines, the bare window's "frame" lines) give its
// CPU time per frame. Rounds alternate the programs so that a busy machine slows every
// side alike; each round's ratios against that round's bare window are kept, and the
// medians printed. The per-frame ratio is the one to trust when a busy machine keeps a
// program below 60 frames per second. Sound is off in every program: the bare window has
// none to mix.
//
//   bench_window_scenes [GAME]   GAME: another build of orvessa to measure, for before/after
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Measures.h"
#include "testkit/ChildProcess.h"
#include "testkit/PrivateXServer.h"

namespace {

constexpr int kRounds = 3;
constexpr auto kWarmUp = std::chrono::milliseconds(2500);
constexpr auto kInterval = std::chrono::seconds(5);
constexpr auto kCountEvery = std::chrono::milliseconds(50);
constexpr double kGoal = 1.5;

struct Program {
  std::string Name;
  std::vector<std::string> Argv;
};

struct Usage {
  double CoreShare = -1;      // CPU seconds per wall second
  double FramesPerSecond = 0;
  double CpuPerFrame = 0;     // seconds
};

// Clicks on the big peach, ten a second, from the end of the count-in for a minute.
std::string WritePeachClicks(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / "peach-clicks.txt";
  std::ofstream script(path);
  script << "S_Game+0 move 80 240\n";
  for (int frame = 240; frame < 240 + 60 * 60; frame += 6) {
    script << "S_Game+" << frame << " down\n";
    script << "S_Game+" << frame + 2 << " up\n";
  }
  return path.string();
}

// Lines of a child's output since the last call.
class NewLines {
 public:
  long Count(const ChildProcess& child) {
    const std::string output = child.Output();
    const long lines = std::count(output.begin() + static_cast<long>(seen_), output.end(), '\n');
    seen_ = output.size();
    return lines;
  }

 private:
  std::size_t seen_ = 0;
};

// CoreShare stays -1 if the program could not be run.
Usage Measure(const Program& program, const std::string& display) {
  ChildSetup setup;
  setup.collectOutput = true;
  setup.stderrFile = "/dev/null";  // only the frame lines are counted
  setup.environment = {"DISPLAY=" + display, "SDL_AUDIODRIVER=none"};
  ChildProcess child;
  if (!child.Start(program.Argv, setup)) return {};
  NewLines lines;
  std::this_thread::sleep_for(kWarmUp);
  lines.Count(child);
  const double before = ProcessCpuSeconds(child.Pid());
  const auto start = std::chrono::steady_clock::now();
  long frames = 0;
  while (std::chrono::steady_clock::now() - start < kInterval) {
    std::this_thread::sleep_for(kCountEvery);
    frames += lines.Count(child);
  }
  const double after = ProcessCpuSeconds(child.Pid());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || after < 0 || frames == 0) return {};
  return Usage{(after - before) / seconds, frames / seconds, (after - before) / static_cast<double>(frames)};
}

}  // namespace

int main(int argc, char** argv) {
  PrivateXServer server;
  if (server.Display.empty()) {
    std::puts("window scenes: skipped, Xvfb is not available (tools/install-deps.sh installs it)");
    return 0;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvessa-bench-window";
  std::filesystem::create_directories(dir);
  const std::string assets = ORVESSA_ASSET_DIR;
  const std::string game = argc > 1 ? argv[1] : ORVESSA_GAME;
  auto gameArgs = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {game, "--assets", assets, "--seed", "1", "--trace", "/dev/stdout"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const Program bare{"bare SDL window", {ORVESSA_BARE_WINDOW, assets + "/背景2.png"}};
  const std::vector<Program> scenes = {
      {"title", gameArgs({})},
      {"game with clicks", gameArgs({"--start-scene", "game", "--script", WritePeachClicks(dir)})},
      {"result", gameArgs({"--start-scene", "result", "--result-peaches", "1234:-1"})},
      {"lobby", gameArgs({"--start-scene", "lobby"})},
  };

  std::vector<Usage> bareUsage;
  std::vector<std::vector<Usage>> usage(scenes.size());
  std::vector<std::vector<double>> shareRatios(scenes.size()), frameRatios(scenes.size());
  for (int round = 0; round < kRounds; ++round) {
    const Usage baseline = Measure(bare, server.Display);
    if (baseline.CoreShare <= 0) {
      std::puts("window scenes: the bare SDL window did not run");
      return 1;
    }
    bareUsage.push_back(baseline);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
      const Usage used = Measure(scenes[i], server.Display);
      if (used.CoreShare < 0) {
        std::printf("window scenes: %s did not run\n", scenes[i].Name.c_str());
        return 1;
      }
      usage[i].push_back(used);
      shareRatios[i].push_back(used.CoreShare / baseline.CoreShare);
      frameRatios[i].push_back(used.CpuPerFrame / baseline.CpuPerFrame);
    }
  }
  std::filesystem::remove_all(dir);

  auto medianOf = [](const std::vector<Usage>& runs, double Usage::*field) {
    std::vector<double> values;
    for (const Usage& run : runs) values.push_back(run.*field);
    return Median(values);
  };
  std::printf("window scenes: %-17s %3.0f%% of a core at %2.0f fps, %.2f ms CPU a frame (median of %d rounds)\n",
              "bare SDL window", medianOf(bareUsage, &Usage::CoreShare) * 100.0,
              medianOf(bareUsage, &Usage::FramesPerSecond), medianOf(bareUsage, &Usage::CpuPerFrame) * 1e3, kRounds);
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const double shareRatio = Median(shareRatios[i]), frameRatio = Median(frameRatios[i]);
    std::printf("window scenes: %-17s %3.0f%% of a core at %2.0f fps, %.2f ms CPU a frame; "
                "CPU %.2f x the bare window, per frame %.2f x (goal at most %.1f)%s\n",
                scenes[i].Name.c_str(), medianOf(usage[i], &Usage::CoreShare) * 100.0,
                medianOf(usage[i], &Usage::FramesPerSecond), medianOf(usage[i], &Usage::CpuPerFrame) * 1e3,
                shareRatio, frameRatio, kGoal, std::max(shareRatio, frameRatio) > kGoal ? "  OVER" : "");
  }
  return 0;
}
