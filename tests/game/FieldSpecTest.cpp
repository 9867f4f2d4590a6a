/*
 * Pins down how a FieldSpec starts, counts down and resets. The three plain timers stop at 0 and
 * share two parameterised tests, whereas an effect entry passes through 0 once and then rests at
 * -1. ResetValForNetwork is checked by filling the fields with values unlike their defaults and
 * seeing which survive.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "game/FieldSpec.h"

namespace {

TEST(FieldSpec, StartsWithOnePeachPerClickAndNothingElse) {
  const FieldSpec spec;
  EXPECT_EQ(spec.PPS, 0);
  EXPECT_EQ(spec.PPC, 1);
  EXPECT_EQ(spec.VirusTimer, 0);
  EXPECT_EQ(spec.InvincibleTimer, 0);
  EXPECT_EQ(spec.StrikeTimer, 0);
  EXPECT_EQ(spec.SendAttackId, -1);
  EXPECT_EQ(spec.SendStolenPeach, 0);
  EXPECT_EQ(spec.SendTakenId, -1);
  for (int32_t timer : spec.EffectTimer) EXPECT_EQ(timer, -1);
}

struct TimerCase {
  // A pointer to member, so one test body can serve the three timers.
  int32_t FieldSpec::*Timer;
  const char* Name;
};

void PrintTo(const TimerCase& c, std::ostream* out) { *out << c.Name; }

class FieldSpecTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(FieldSpecTimer, CountsDownToZeroAndStops) {
  FieldSpec spec;
  // The dot binds tighter than .*, so this assigns the member of spec that the parameter points
  // to.
  spec.*GetParam().Timer = 2;
  spec.Update();
  EXPECT_EQ(spec.*GetParam().Timer, 1);
  spec.Update();
  EXPECT_EQ(spec.*GetParam().Timer, 0);
  spec.Update();
  EXPECT_EQ(spec.*GetParam().Timer, 0);
}

TEST_P(FieldSpecTimer, NegativeValueIsLeftAlone) {
  FieldSpec spec;
  spec.*GetParam().Timer = -5;
  spec.Update();
  EXPECT_EQ(spec.*GetParam().Timer, -5);
}

INSTANTIATE_TEST_SUITE_P(Timers, FieldSpecTimer,
                         ::testing::Values(TimerCase{&FieldSpec::VirusTimer, "Virus"},
                                           TimerCase{&FieldSpec::InvincibleTimer, "Invincible"},
                                           TimerCase{&FieldSpec::StrikeTimer, "Strike"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(FieldSpec, EffectEntryReadsZeroExactlyOnceThenGoesIdle) {
  FieldSpec spec;
  spec.EffectTimer[11] = 300;
  int zeroReadings = 0;
  for (int frame = 0; frame < 400; ++frame) {
    // Read before Update, so the first pass sees 300. With a fall of one per pass, the reading of
    // 0 comes at frame 300, and the remaining 99 passes show that the entry stays at -1.
    if (spec.EffectTimer[11] == 0) ++zeroReadings;
    spec.Update();
  }
  EXPECT_EQ(zeroReadings, 1);
  EXPECT_EQ(spec.EffectTimer[11], -1);
  for (int id = 0; id < 20; ++id) {
    if (id != 11) {
      EXPECT_EQ(spec.EffectTimer[id], -1) << "entry " << id;
    }
  }
}

TEST(FieldSpec, ResetValForNetworkClearsOnlyTheSendFields) {
  FieldSpec spec;
  spec.PPS = 7;
  spec.PPC = 9;
  spec.VirusTimer = 3;
  spec.InvincibleTimer = 4;
  spec.StrikeTimer = 5;
  spec.SendAttackId = 13;
  spec.SendStolenPeach = 42;
  spec.SendTakenId = 4;
  // Distinct values, so a cleared or shifted entry would show.
  for (int id = 0; id < 20; ++id) spec.EffectTimer[id] = id * 10;

  spec.ResetValForNetwork();

  EXPECT_EQ(spec.SendAttackId, -1);
  EXPECT_EQ(spec.SendStolenPeach, 0);
  EXPECT_EQ(spec.SendTakenId, -1);
  EXPECT_EQ(spec.PPS, 7);
  EXPECT_EQ(spec.PPC, 9);
  EXPECT_EQ(spec.VirusTimer, 3);
  EXPECT_EQ(spec.InvincibleTimer, 4);
  EXPECT_EQ(spec.StrikeTimer, 5);
  for (int id = 0; id < 20; ++id) EXPECT_EQ(spec.EffectTimer[id], id * 10);
}

}  // namespace
