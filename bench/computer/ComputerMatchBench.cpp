// Computer against computer, headless and without drawing, as fast as the machine allows.
//
// Games per second of each pairing of strengths, next to the baseline of the same run: a
// match of two steady clickers, which runs the same rules, clock and in-process link with
// a mind that only clicks. Then, over 100 seeds, the median and the spread (10th to 90th
// percentile) of each strength's final count against each opponent, the steady clicker
// among them.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "bench/support/Measures.h"
#include "computer/ComputerMatch.h"
#include "computer/ComputerStrength.h"
#include "platform/Graphics.h"
#include "platform/System.h"

namespace {

constexpr int32_t kTimeLimit = 180;

// Clicks six times a second and buys nothing.
constexpr ComputerStrength kSteadyClicker{"steady clicker", 6.0, 0.0, 60, 60, 30, 60, 0, 0, false,
                                          true, 0.0, 0, 0.0, 0.0, 0.0};

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
  return values[at];
}

struct Side {
  const char* Name;
  const ComputerStrength* Strength;
};

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 100;
  PlatformConfig config;
  config.Headless = true;
  SetPlatformConfig(config);
  ApplyPreInitSettings();
  if (DxLib_Init() != 0) {
    std::fprintf(stderr, "bench_computer_match: the headless platform did not start\n");
    return 1;
  }
  ApplyPostInitSettings();

  const Side sides[] = {{"やさしい", &StrengthOf(ComputerEasy)},
                        {"ふつう", &StrengthOf(ComputerNormal)},
                        {"つよい", &StrengthOf(ComputerHard)},
                        {"steady clicker", &kSteadyClicker}};
  constexpr int kSides = 4;
  constexpr int kBaseline = 3;

  std::vector<double> counts[kSides][kSides];
  long attacks[kSides][kFacilityKindCount] = {};
  double seconds[kSides][kSides] = {};
  for (int a = 0; a < kSides; ++a) {
    for (int b = 0; b < kSides; ++b) {
      for (int seed = 0; seed < seeds; ++seed) {
        const double start = ThreadSeconds();
        const ComputerMatchResult result =
            PlayComputerMatch(*sides[a].Strength, *sides[b].Strength, static_cast<uint64_t>(seed), kTimeLimit);
        seconds[a][b] += ThreadSeconds() - start;
        counts[a][b].push_back(result.PeachNum[0]);
        for (int id = 0; id < kFacilityKindCount; ++id) attacks[a][id] += result.AttacksSent[0][id];
      }
    }
  }

  const double baseline = seeds / seconds[kBaseline][kBaseline];
  std::printf("Games per second, %d-second matches, %d seeds (baseline: two steady clickers, %.1f games/s)\n",
              kTimeLimit, seeds, baseline);
  for (int a = 0; a < kComputerLevelCount; ++a) {
    for (int b = a; b < kComputerLevelCount; ++b) {
      const double rate = seeds / seconds[a][b];
      std::printf("  %-14s vs %-14s %8.1f games/s  %5.2f x baseline\n", sides[a].Name, sides[b].Name, rate,
                  rate / baseline);
    }
  }
  std::printf("\nFinal count of the first side over %d seeds: median [10th .. 90th percentile]\n", seeds);
  for (int a = 0; a < kSides; ++a) {
    for (int b = 0; b < kSides; ++b) {
      std::printf("  %-14s vs %-14s %12.0f  [%.0f .. %.0f]\n", sides[a].Name, sides[b].Name,
                  Median(counts[a][b]), Percentile(counts[a][b], 0.1), Percentile(counts[a][b], 0.9));
    }
  }
  std::printf("\nAttacks bought over all its games, by kind 11 to 19\n");
  for (int a = 0; a < kComputerLevelCount; ++a) {
    std::printf("  %-14s", sides[a].Name);
    for (int id = 11; id < kFacilityKindCount; ++id) std::printf(" %6ld", attacks[a][id]);
    std::printf("\n");
  }
  DxLib_End();
  return 0;
}
