// Whole matches between computers, and against a steady clicker, over the in-process
// link: the strengths are ordered, deterministic from the seed, and the strongest uses
// every attack, each acting on the other side's field by the rules of a received block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "computer/ComputerGame.h"
#include "computer/ComputerMatch.h"
#include "computer/ComputerStrength.h"
#include "game/FacilityId.h"
#include "game/MatchClock.h"
#include "net/link/LocalLink.h"
#include "platform/System.h"
#include "tests/game/SharedHeadlessPlatform.h"

namespace {

constexpr int32_t kTimeLimit = 180;
constexpr uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Clicks six times a second, every second, and buys nothing.
constexpr ComputerStrength kSteadyClicker{"steady clicker", 6.0, 0.0, 60, 60, 30, 60, 0, 0, false,
                                          true, 0.0, 0, 0.0, 0.0, 0.0};

class ComputerMatch : public ::testing::Test {
 protected:
  void SetUp() override { StartSharedHeadlessPlatform(); }
};

double Median(std::vector<int32_t> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + static_cast<double>(values[n / 2])) / 2.0;
}

TEST_F(ComputerMatch, StrengthsAreOrderedAndTheSteadyClickerSitsBetweenEasyAndHard) {
  const ComputerStrength* opponents[] = {&StrengthOf(ComputerEasy), &StrengthOf(ComputerNormal),
                                         &StrengthOf(ComputerHard), &kSteadyClicker};
  double medians[kComputerLevelCount] = {};
  for (int level = 0; level < kComputerLevelCount; ++level) {
    std::vector<int32_t> finals;
    for (const ComputerStrength* opponent : opponents) {
      for (uint64_t seed : kSeeds) {
        const ComputerMatchResult match = PlayComputerMatch(StrengthOf(level), *opponent, seed, kTimeLimit);
        finals.push_back(match.PeachNum[0]);
        if (opponent != &kSteadyClicker) continue;
        // The clicker's side, whichever side it plays.
        const ComputerMatchResult swapped = PlayComputerMatch(kSteadyClicker, StrengthOf(level), seed, kTimeLimit);
        if (level == ComputerEasy) {
          EXPECT_GT(match.PeachNum[1], match.PeachNum[0]) << "seed " << seed;
          EXPECT_GT(swapped.PeachNum[0], swapped.PeachNum[1]) << "seed " << seed;
        }
        if (level == ComputerHard) {
          EXPECT_LT(match.PeachNum[1], match.PeachNum[0]) << "seed " << seed;
          EXPECT_LT(swapped.PeachNum[0], swapped.PeachNum[1]) << "seed " << seed;
        }
      }
    }
    medians[level] = Median(finals);
  }
  EXPECT_LT(medians[ComputerEasy], medians[ComputerNormal]);
  EXPECT_LT(medians[ComputerNormal], medians[ComputerHard]);
}

TEST_F(ComputerMatch, TheSameSeedPlaysTheSameMatchAndAnotherSeedAnother) {
  const ComputerStrength& normal = StrengthOf(ComputerNormal);
  const ComputerStrength& hard = StrengthOf(ComputerHard);
  const ComputerMatchResult first = PlayComputerMatch(hard, normal, 11, kTimeLimit);
  const ComputerMatchResult again = PlayComputerMatch(hard, normal, 11, kTimeLimit);
  const ComputerMatchResult other = PlayComputerMatch(hard, normal, 12, kTimeLimit);
  EXPECT_EQ(first.PeachNum[0], again.PeachNum[0]);
  EXPECT_EQ(first.PeachNum[1], again.PeachNum[1]);
  EXPECT_TRUE(std::equal(&first.AttacksSent[0][0], &first.AttacksSent[0][0] + 2 * kFacilityKindCount,
                         &again.AttacksSent[0][0]));
  EXPECT_TRUE(first.PeachNum[0] != other.PeachNum[0] || first.PeachNum[1] != other.PeachNum[1]);
}

// What the receiving side's field holds before and after its update.
struct Seen {
  int32_t Virus, Strike, Invincible;
  int32_t Effect[kFacilityKindCount];
};

Seen Look(const ComputerGame& game) {
  Seen seen{game.Field.Spec.VirusTimer, game.Field.Spec.StrikeTimer, game.Field.Spec.InvincibleTimer, {}};
  std::copy(std::begin(game.Field.Spec.EffectTimer), std::end(game.Field.Spec.EffectTimer), seen.Effect);
  return seen;
}

// Plays つよい against つよい and ふつう, frame by frame as PlayComputerMatch does, and
// checks the receiving side in the update that takes each attack: a Strike or Virus adds
// its 300 frames, a delayed attack restarts its countdown at 300, and nothing happens
// while the receiver's Kakashi runs. Returns the kinds that acted.
std::set<int> AttacksThatActed(uint64_t seed, const ComputerStrength& opponent) {
  SRand(static_cast<int>(seed));
  LocalLink link;
  ComputerGame hard(StrengthOf(ComputerHard), seed * 2 + 1, kTimeLimit);
  ComputerGame other(opponent, seed * 2 + 2, kTimeLimit);
  ComputerGame* sides[2] = {&hard, &other};
  LocalLinkEnd* ends[2] = {&link.Near, &link.Far};
  int32_t sentBefore[2][kFacilityKindCount] = {};
  // Kinds on their way to each side, with the pass whose update takes them: a kind
  // bought in one update travels in the sender's next block, which the first side takes
  // in the same pass and the second side (updated first) in the pass after.
  std::vector<std::pair<long, int>> inFlight[2];
  std::set<int> acted;
  for (long pass = 0; !hard.Over() || !other.Over(); ++pass) {
    for (int side = 0; side < 2; ++side) {
      ComputerGame& self = *sides[side];
      std::vector<int> arriving;
      for (const auto& [takenIn, id] : inFlight[side]) {
        if (takenIn == pass) arriving.push_back(id);
      }
      const Seen before = Look(self);
      const bool playFrame = self.FrameCount >= 0 && PlaySecondAt(self.FrameCount) < kTimeLimit;
      self.Update(*ends[side]);
      const Seen after = Look(self);
      for (int id = 0; id < kFacilityKindCount; ++id) {
        const int32_t bought = self.AttacksSent[id] - sentBefore[side][id];
        sentBefore[side][id] = self.AttacksSent[id];
        for (int32_t n = 0; n < bought; ++n) inFlight[1 - side].emplace_back(pass + 1 + side, id);
      }
      if (!playFrame || arriving.empty()) continue;
      EXPECT_EQ(arriving.size(), 1u) << "one attack per block";
      const int id = arriving.front();
      if (before.Invincible > 0) {
        EXPECT_EQ(after.Virus, std::max(before.Virus - 1, 0)) << "kind " << id;
        EXPECT_EQ(after.Strike, std::max(before.Strike - 1, 0)) << "kind " << id;
        EXPECT_EQ(after.Effect[id], std::max(before.Effect[id] - 1, -1)) << "kind " << id;
        continue;
      }
      if (id == kVirus) {
        EXPECT_EQ(after.Virus, before.Virus + kEffectDuration - 1);
      } else if (id == kStrike) {
        EXPECT_EQ(after.Strike, before.Strike + kEffectDuration - 1);
      } else {
        EXPECT_EQ(after.Effect[id], kEffectDuration - 1) << "kind " << id;
      }
      if (side == 1) acted.insert(id);
    }
  }
  return acted;
}

TEST_F(ComputerMatch, HardUsesEveryAttackAndEachActsOnTheOtherSide) {
  std::set<int> used;
  for (uint64_t seed : kSeeds) {
    for (const ComputerStrength* opponent : {&StrengthOf(ComputerHard), &StrengthOf(ComputerNormal)}) {
      const std::set<int> acted = AttacksThatActed(seed, *opponent);
      used.insert(acted.begin(), acted.end());
    }
  }
  const std::set<int> attacks = {kMissile, kStrike, kVirus, kWarm, kGaityo, kSpy, kThief, kSalesPerson};
  EXPECT_EQ(used, attacks);
}

}  // namespace
