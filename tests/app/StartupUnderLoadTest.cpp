// The title's first frames and its music when the start-up shares the machine with
// threads aimed at it (StressedGame.cpp), against a quiet run of the same build: the same
// picture byte for byte and no sound that fails to decode, run after run. Each stressed
// run is pinned to two cores, so that its threads truly run at once, as on a loaded
// two-core machine.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

namespace {

constexpr int kStressedRuns = 12;
// Frame 3 shows the ten turned peaches; at the end of the run the title music, whose
// decoding starts once the sound device is opening (from the third picture on), is waited
// for.
constexpr int kFrames = 4;

struct Build {
  const char* Game;
  const char* Stressed;
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.Game; }

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first two cores this test may run on, as taskset names them; empty where there is
// only one.
std::string TwoCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "";
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  }
  if (cores.size() < 2) return "";
  return std::to_string(cores[0]) + "," + std::to_string(cores[1]);
}

struct Shot {
  int ExitCode = -1;
  std::string Picture;
  std::string Stderr;
};

Shot ShootTitle(const ScratchFolder& folder, std::vector<std::string> prefix, const std::string& game) {
  const std::string picture = folder.File("shot.png"), errors = folder.File("stderr.txt");
  std::vector<std::string> args = std::move(prefix);
  for (const std::string& arg : {game, std::string("--headless"), std::string("--seed"), std::string("1"),
                                 std::string("--frames"), std::to_string(kFrames), std::string("--screenshot"),
                                 std::to_string(kFrames - 1) + ":" + picture}) {
    args.push_back(arg);
  }
  Shot shot;
  ChildProcess child;
  if (child.Start(args, OutputToFiles("", errors))) {
    if (const auto exit = child.WaitOrKill(std::chrono::seconds(60))) shot.ExitCode = exit->ExitCode();
  }
  shot.Picture = Contents(picture);
  shot.Stderr = Contents(errors);
  std::remove(picture.c_str());
  return shot;
}

class StartupUnderLoad : public ::testing::TestWithParam<Build> {};

TEST_P(StartupUnderLoad, GivesTheQuietRunsPictureAndDecodesTheMusic) {
  ScratchFolder folder("startup-under-load");
  ASSERT_FALSE(folder.path().empty());
  const Shot quiet = ShootTitle(folder, {}, GetParam().Game);
  ASSERT_EQ(quiet.ExitCode, 0) << quiet.Stderr;
  ASSERT_FALSE(quiet.Picture.empty());
  ASSERT_EQ(quiet.Stderr.find("cannot decode"), std::string::npos) << quiet.Stderr;

  const std::string cores = TwoCores();
  const std::vector<std::string> pinned =
      cores.empty() ? std::vector<std::string>{} : std::vector<std::string>{"taskset", "-c", cores};
  for (int run = 0; run < kStressedRuns; ++run) {
    const Shot stressed = ShootTitle(folder, pinned, GetParam().Stressed);
    ASSERT_EQ(stressed.ExitCode, 0) << "run " << run << ": " << stressed.Stderr;
    EXPECT_EQ(stressed.Stderr.find("cannot decode"), std::string::npos) << "run " << run << ": " << stressed.Stderr;
    EXPECT_TRUE(stressed.Picture == quiet.Picture) << "run " << run << ": frame " << kFrames - 1
                                                   << " differs from the quiet run's";
  }
}

INSTANTIATE_TEST_SUITE_P(Games, StartupUnderLoad,
                         ::testing::Values(Build{ORVESSA_BIN, ORVESSA_STRESSED_BIN},
                                           Build{ORVESSA_OFFLINE_BIN, ORVESSA_OFFLINE_STRESSED_BIN}),
                         [](const ::testing::TestParamInfo<Build>& param) {
                           return param.index == 0 ? std::string("Online") : std::string("Offline");
                         });

}  // namespace
