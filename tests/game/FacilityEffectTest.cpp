/*
 * Checks what the twenty facility kinds do to a player's field, and how the field handles blocks
 * of values received from an opponent. Most tests work on a bare PlayerField: a kind is bound to
 * it with Bound, then SetFacility, RemoveFacility or Utilize is called and the field's numbers are
 * compared. A cell's flags and the field's rates are separate state, so some tests set a flag
 * alone to have a building without its effect. Where an effect depends on passing frames, a
 * GameDriver runs the whole game instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/FacilityId.h"
#include "game/FacilityList.h"
#include "game/PlayerField.h"
#include "platform/System.h"
#include "tests/game/GameDriver.h"
#include "tests/game/SharedHeadlessPlatform.h"

namespace {

// A field with no scene around it. The platform runs only because the facility
// registry loads its icons through it.
PlayerField BareField() {
  // Starting the platform comes first, so a test can use FacilityList as soon as it has its field.
  // A new field has PPS 0, PPC 1 and -1 in every EffectTimer entry.
  StartSharedHeadlessPlatform();
  return PlayerField{};
}

// Initialize tells the kind which field to work on, so it has to run before SetFacility,
// RemoveFacility or Utilize. The tests do not free the returned pointer.
FacilityBase* Bound(PlayerField& field, int id) {
  FacilityBase* kind = FacilityList::Instance()->CreateFacilityFromId(id);
  kind->Initialize(&field);
  return kind;
}

// Stands a kind in a cell the way a purchase does, with its SetFacility.
void Place(PlayerField& field, int column, int row, int id) {
  // Put only marks the id in the cell, and the rates and timers change through SetFacility. A test
  // that calls Put alone gets an occupied cell and unchanged rates.
  field.Cells[column][row].Put(id);
  Bound(field, id)->SetFacility();
}

// Probes all ids in rising order, so comparing with a list also proves that nothing else is in the
// cell.
std::vector<int> IdsIn(const FieldCell& cell) {
  std::vector<int> ids;
  for (int id = 0; id < 20; ++id) {
    if (cell.Holds(id)) ids.push_back(id);
  }
  return ids;
}

// The numbers are the totals after one SetFacility on a bare field, not increments: kind 6 adds 20
// to the initial PPC of 1 and is listed with 21.
struct SetCase {
  int Id;
  int PPS, PPC, Virus, Invincible, Strike;
  int Entry;         // the kind's EffectTimer entry afterwards
  bool Undone;       // RemoveFacility takes the rates back to the start values
};

// GoogleTest finds this overload by argument type and uses it in failure messages in place of a
// dump of the struct's bytes.
void PrintTo(const SetCase& c, std::ostream* out) { *out << "id " << c.Id; }

// Kinds 0 to 9 change a rate, and removal undoes that. Kinds 10, 12 and 13 start a timer in Spec,
// the others a countdown in their own EffectTimer entry. Kind 18 does both, adding 100 to PPC and
// starting at 299 instead of 300.
const SetCase kSetCases[] = {
    {0, 1, 1, 0, 0, 0, -1, true},        {1, 5, 1, 0, 0, 0, -1, true},
    {2, 0, 6, 0, 0, 0, -1, true},        {3, 20, 1, 0, 0, 0, -1, true},
    {4, 100, 1, 0, 0, 0, -1, true},      {5, 1000, 1, 0, 0, 0, -1, true},
    {6, 0, 21, 0, 0, 0, -1, true},       {7, 0, 51, 0, 0, 0, -1, true},
    {8, 0, 201, 0, 0, 0, -1, true},      {9, 0, 1001, 0, 0, 0, -1, true},
    {10, 0, 1, 0, 300, 0, -1, false},    {11, 0, 1, 0, 0, 0, 300, false},
    {12, 0, 1, 0, 0, 300, -1, false},    {13, 0, 1, 300, 0, 0, -1, false},
    {14, 0, 1, 0, 0, 0, 300, false},     {15, 0, 1, 0, 0, 0, 300, false},
    {16, 0, 1, 0, 0, 0, 300, false},     {17, 0, 1, 0, 0, 0, 300, false},
    {18, 0, 101, 0, 0, 0, 299, false},   {19, 0, 1, 0, 0, 0, 300, false},
};

class SetFacilityEffect : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetFacilityEffect, ChangesExactlyItsFieldsAndRemoveUndoesOnlyProduction) {
  const SetCase& c = GetParam();
  PlayerField field = BareField();
  FacilityBase* kind = Bound(field, c.Id);
  kind->SetFacility();
  EXPECT_EQ(field.Spec.PPS, c.PPS);
  EXPECT_EQ(field.Spec.PPC, c.PPC);
  EXPECT_EQ(field.Spec.VirusTimer, c.Virus);
  EXPECT_EQ(field.Spec.InvincibleTimer, c.Invincible);
  EXPECT_EQ(field.Spec.StrikeTimer, c.Strike);
  // Walks over all entries, so a kind that starts another kind's countdown is caught as well.
  for (int id = 0; id < 20; ++id) {
    EXPECT_EQ(field.Spec.EffectTimer[id], id == c.Id ? c.Entry : -1) << "entry " << id;
  }
  EXPECT_EQ(field.PeachNum, 0);

  kind->RemoveFacility();
  EXPECT_EQ(field.Spec.PPS, c.Undone ? 0 : c.PPS);
  // For kind 18 the raised PPC stays at 101 here, because removal is not what ends the boost.
  EXPECT_EQ(field.Spec.PPC, c.Undone ? 1 : c.PPC);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SetFacilityEffect, ::testing::ValuesIn(kSetCases),
                         [](const auto& testInfo) { return "Id" + std::to_string(testInfo.param.Id); });

// The two sorts of timer treat a second hit differently: VirusTimer adds its 300 frames to the 40
// left, giving 340, while the missile countdown forgets its 120 and starts again at 300.
TEST(TimedEffects, AddUpWhileRunningButDelayedAttacksRestart) {
  PlayerField field = BareField();
  field.Spec.VirusTimer = 40;
  Bound(field, kVirus)->SetFacility();
  EXPECT_EQ(field.Spec.VirusTimer, 340);
  field.Spec.EffectTimer[kMissile] = 120;
  Bound(field, kMissile)->SetFacility();
  EXPECT_EQ(field.Spec.EffectTimer[kMissile], 300);
}

struct PeachCase {
  int Id;
  int32_t Before;
  int32_t After;
  int32_t Sent;
};

void PrintTo(const PeachCase& c, std::ostream* out) { *out << "id " << c.Id << " at " << c.Before; }

// kWarm takes a fifth and kSpy a tenth, truncated toward zero: 1234 loses 246 and 9 loses nothing.
// Negative counts therefore move toward zero, as -7 becomes -6, and kSpy then sends a negative
// share. kGaityo takes a flat 200 and kThief 100, even below zero. At the floor kThief still sends
// its full 100.
const PeachCase kPeachCases[] = {
    {kWarm, 1234, 988, 0},   {kWarm, 4, 4, 0},        {kWarm, -7, -6, 0},     {kWarm, -1234, -988, 0},
    {kSpy, 95, 86, 9},       {kSpy, 9, 9, 0},         {kSpy, -95, -86, -9},   {kGaityo, 50, -150, 0},
    {kGaityo, -150, -350, 0}, {kThief, 50, -50, 100}, {kThief, 1000, 900, 100},
    // A peer can repeat its attacks every frame: the count stops at the 32-bit floor.
    {kGaityo, INT32_MIN + 150, INT32_MIN, 0}, {kThief, INT32_MIN + 50, INT32_MIN, 100},
};

class PeachTakingUtilize : public ::testing::TestWithParam<PeachCase> {};

TEST_P(PeachTakingUtilize, TakesTruncatedShareAndSendsWhatWasStolen) {
  const PeachCase& c = GetParam();
  PlayerField field = BareField();
  field.PeachNum = c.Before;
  Bound(field, c.Id)->Utilize();
  EXPECT_EQ(field.PeachNum, c.After);
  EXPECT_EQ(field.Spec.SendStolenPeach, c.Sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeachTakingUtilize, ::testing::ValuesIn(kPeachCases));

// Stolen peaches are a peer's 32-bit value: received twice at INT32_MAX, or far below zero,
// the count saturates, and the player's own income on top of it does too.
struct StolenCase {
  int32_t Before;
  int32_t Stolen[2];
  int32_t AfterBlocks;
  int32_t AfterClick;  // one more click at PPC 1
};

// Clamping happens after each block: INT32_MAX - 5 plus 3 still fits, and the second 3 runs into
// the limit. In the fourth row the extremes add up to -1 without clamping, so the sum must not
// overflow on the way.
const StolenCase kStolenCases[] = {
    {0, {INT32_MAX, INT32_MAX}, INT32_MAX, INT32_MAX},
    {INT32_MAX - 5, {3, 3}, INT32_MAX, INT32_MAX},
    {-10, {INT32_MIN, INT32_MIN}, INT32_MIN, INT32_MIN + 1},
    {INT32_MAX, {INT32_MIN, 0}, -1, 0},
    {100, {7, -7}, 100, 101},
};

void PrintTo(const StolenCase& c, std::ostream* out) {
  *out << c.Before << " + " << c.Stolen[0] << " + " << c.Stolen[1];
}

class StolenPeaches : public ::testing::TestWithParam<StolenCase> {};

TEST_P(StolenPeaches, SaturateAtTheThirtyTwoBitBounds) {
  const StolenCase& c = GetParam();
  PlayerField field = BareField();
  field.PeachNum = c.Before;
  // The two -1 values mean no attack and no taken kind, so the stolen peaches are the only thing
  // each block delivers.
  for (int32_t stolen : c.Stolen) field.ApplyOpponentValues({0, -1, stolen, -1});
  EXPECT_EQ(field.PeachNum, c.AfterBlocks);
  field.HarvestClick();
  EXPECT_EQ(field.PeachNum, c.AfterClick);
}

INSTANTIATE_TEST_SUITE_P(Cases, StolenPeaches, ::testing::ValuesIn(kStolenCases));

TEST(SuperPesticideUtilize, TakesBackTheBoost) {
  PlayerField field = BareField();
  Bound(field, kSuperPesticide)->SetFacility();
  // The boost is recorded in the field, not in the facility object, so it can be taken back after
  // binding the kind afresh.
  Bound(field, kSuperPesticide)->Utilize();
  EXPECT_EQ(field.Spec.PPC, 1);
}

TEST(DestroyFacility, FieldWithoutProductionReturnsMinusOneAndChangesNothing) {
  PlayerField field = BareField();
  Place(field, 0, 0, kKakashi);
  Place(field, 1, 1, kSuperPesticide);
  field.Cells[3][0].Put(kMissile);
  field.Cells[2][1].Put(kSalesPerson);
  // Read after placing, because kSuperPesticide has already raised PPC by then. The check is that
  // the failed call leaves it there.
  const int32_t ppc = field.Spec.PPC;

  EXPECT_EQ(field.DestroyFacility(), -1);
  EXPECT_EQ(IdsIn(field.Cells[0][0]), std::vector<int>{kKakashi});
  EXPECT_EQ(IdsIn(field.Cells[1][1]), std::vector<int>{kSuperPesticide});
  EXPECT_EQ(IdsIn(field.Cells[3][0]), std::vector<int>{kMissile});
  EXPECT_EQ(IdsIn(field.Cells[2][1]), std::vector<int>{kSalesPerson});
  EXPECT_EQ(field.Spec.PPC, ppc);
}

// What kinds 0 to 7 add to PPS and PPC.
constexpr int kPerTimeOfKind[8] = {1, 5, 0, 20, 100, 1000, 0, 0};
constexpr int kPerClickOfKind[8] = {0, 0, 5, 0, 0, 0, 20, 50};

TEST(DestroyFacility, TakesTheRandomCandidateInRowOrder) {
  // Row 0 holds kinds 0..3, row 1 kinds 4..7: the n-th candidate in row order is kind n.
  for (int seed = 0; seed < 24; ++seed) {
    PlayerField field = BareField();
    for (int column = 0; column < 4; ++column) {
      Place(field, column, 0, column);
      Place(field, column, 1, column + 4);
    }
    SRand(seed);
    // Predicts the draw inside DestroyFacility: with eight candidates it picks from 0 to 7, both
    // included, and seeding again replays the same number. This holds only while DestroyFacility
    // takes this range as its first draw.
    const int n = GetRand(7);
    SRand(seed);
    ASSERT_EQ(field.DestroyFacility(), n) << "seed " << seed;
    // Turns the candidate number back into a cell: n = 6 is column 2 of row 1.
    const int column = n % 4;
    const int row = n / 4;
    EXPECT_TRUE(IdsIn(field.Cells[column][row]).empty());
    // 1126 is the sum of kinds 0, 1, 3, 4 and 5, and 76 is the initial 1 plus 5, 20 and 50. With n
    // = 6, PPS stays 1126 and PPC drops to 56.
    EXPECT_EQ(field.Spec.PPS, 1126 - kPerTimeOfKind[n]);
    EXPECT_EQ(field.Spec.PPC, 76 - kPerClickOfKind[n]);
  }
}

TEST(DestroyFacility, SkipsCellsWithoutProductionWhenCounting) {
  for (int seed = 0; seed < 12; ++seed) {
    PlayerField field = BareField();
    field.Cells[0][0].Put(kMissile);
    Place(field, 2, 0, kPeachWoods);
    Place(field, 1, 1, kHiryou);
    Place(field, 3, 1, kKakashi);
    SRand(seed);
    // Four cells are occupied but only two are candidates, so the draw is 0 or 1. Row order puts
    // (2, 0) before (1, 1), although its column is higher.
    const int n = GetRand(1);
    SRand(seed);
    EXPECT_EQ(field.DestroyFacility(), n == 0 ? kPeachWoods : kHiryou);
  }
}

TEST(DestroyFacility, LeavesDefenceAndAttackFlagsOfTheTakenCell) {
  PlayerField field = BareField();
  Place(field, 2, 1, kGreenHouse);
  // The cell now holds two ids, and just the producing one may go. It is the only candidate, so
  // the draw needs no seed.
  field.Cells[2][1].Put(kKakashi);
  EXPECT_EQ(field.DestroyFacility(), kGreenHouse);
  EXPECT_EQ(IdsIn(field.Cells[2][1]), std::vector<int>{kKakashi});
  EXPECT_EQ(field.Spec.PPC, 1);
}

TEST(MissileUtilize, DestroysTheOnlyBuildingAndNothingElse) {
  PlayerField field = BareField();
  Place(field, 1, 0, kPeachIsland);
  // An attack flag in another cell must not become a target, so the missile has exactly one
  // building to hit.
  field.Cells[2][0].Put(kStrike);
  Bound(field, kMissile)->Utilize();
  EXPECT_TRUE(IdsIn(field.Cells[1][0]).empty());
  EXPECT_EQ(IdsIn(field.Cells[2][0]), std::vector<int>{kStrike});
  EXPECT_EQ(field.Spec.PPS, 0);
}

TEST(SalesPersonUtilize, SendsTheTakenKindOrMinusOne) {
  PlayerField field = BareField();
  Bound(field, kSalesPerson)->Utilize();
  // Nothing could be taken, and -1 is what goes out, the same value that means no taken kind in a
  // received block.
  EXPECT_EQ(field.Spec.SendTakenId, -1);
  Place(field, 3, 1, kRentoujutsu);
  Bound(field, kSalesPerson)->Utilize();
  EXPECT_EQ(field.Spec.SendTakenId, kRentoujutsu);
  EXPECT_EQ(field.Spec.PPC, 1);
}

// Names the three values these tests vary and fixes the leading one at 0. An attack or taken kind
// of -1 stands for none.
PlayerField::OpponentValues Block(int32_t attack, int32_t stolen, int32_t taken) {
  return {0, attack, stolen, taken};
}

// Kinds act differently on arrival: kVirus sets its timer at once, whereas kGaityo only starts its
// 300-frame countdown. The invincibility check is made when the block arrives, and 1 remaining
// frame is enough to stop the attack.
TEST(ReceivedBlock, AttackActsUnlessInvincibleAndStolenPeachesAlwaysArrive) {
  PlayerField field = BareField();
  field.Spec.InvincibleTimer = 1;
  field.ApplyOpponentValues(Block(kVirus, 70, -1));
  EXPECT_EQ(field.Spec.VirusTimer, 0);
  EXPECT_EQ(field.PeachNum, 70);
  field.Spec.InvincibleTimer = 0;
  field.ApplyOpponentValues(Block(kVirus, 0, -1));
  EXPECT_EQ(field.Spec.VirusTimer, 300);
  field.ApplyOpponentValues(Block(kGaityo, 0, -1));
  EXPECT_EQ(field.Spec.EffectTimer[kGaityo], 300);
}

TEST(ReceivedBlock, ValuesOutsideTheIdsAreIgnored) {
  PlayerField field = BareField();
  Place(field, 0, 0, kPeachTree);
  field.Cells[1][0].Put(kSalesPerson);
  // 20 is the first value past the last id, and -2 lies just below the -1 for none. Each of the
  // four blocks still delivers its 5 peaches, hence the 20 below. The kSalesPerson cell would
  // change if a bad taken kind were accepted.
  for (int32_t bad : {20, -2, 99, 2147483647}) field.ApplyOpponentValues(Block(bad, 5, bad));
  EXPECT_EQ(field.PeachNum, 20);
  EXPECT_EQ(IdsIn(field.Cells[1][0]), std::vector<int>{kSalesPerson});
  EXPECT_EQ(field.Spec.PPS, 1);
  EXPECT_EQ(field.Spec.VirusTimer, 0);
  EXPECT_EQ(field.Spec.SendAttackId, -1);
}

TEST(ReceivedBlock, TakenKindReplacesTheFirstSalesPersonByColumn) {
  PlayerField field = BareField();
  // Scanning by column finds (1, 1) before (2, 0); scanning by row would not.
  field.Cells[2][0].Put(kSalesPerson);
  field.Cells[1][1].Put(kSalesPerson);
  field.ApplyOpponentValues(Block(-1, 0, kPeachPlanet));
  EXPECT_EQ(IdsIn(field.Cells[1][1]), std::vector<int>{kPeachPlanet});
  EXPECT_EQ(IdsIn(field.Cells[2][0]), std::vector<int>{kSalesPerson});
  // The taken kind gets its SetFacility as well as the cell, so its production starts at once.
  EXPECT_EQ(field.Spec.PPS, 1000);

  field.ApplyOpponentValues(Block(-1, 0, kThief));
  EXPECT_EQ(IdsIn(field.Cells[2][0]), std::vector<int>{kThief});
  // A taken attack goes out to the opponent, as it would from this player's own field. Its
  // countdown entry here stays at -1, since that runs only for attacks received.
  EXPECT_EQ(field.Spec.SendAttackId, kThief);
  EXPECT_EQ(field.Spec.EffectTimer[kThief], -1);

  field.ApplyOpponentValues(Block(-1, 0, kHiryou));
  EXPECT_EQ(field.Spec.PPC, 1) << "no SalesPerson left: the taken kind is lost";
}

TEST(ReceivedBlock, DelayedAttackFallingDueDuringKakashiIsDropped) {
  GameDriver driver;
  PlayerField& field = driver.Game().Field;
  driver.OpenIris();
  driver.RunToFrameCount(300);
  field.PeachNum = 1000;
  field.ApplyOpponentValues(Block(kGaityo, 0, -1));
  driver.Frames(100);
  Bound(field, kKakashi)->SetFacility();
  // Brings the total to 310 frames since the block, past the point where the attack falls due,
  // while the defence set 210 frames ago is still running.
  driver.Frames(210);
  EXPECT_EQ(field.PeachNum, 1000);
  // The countdown is over, so the attack is lost and does not wait for the defence to end.
  EXPECT_EQ(field.Spec.EffectTimer[kGaityo], -1);
}

TEST(ReceivedBlock, DelayedAttackFallsDueAfterThreeHundredFrames) {
  GameDriver driver;
  PlayerField& field = driver.Game().Field;
  driver.OpenIris();
  driver.RunToFrameCount(300);
  field.PeachNum = 1000;
  field.ApplyOpponentValues(Block(kGaityo, 0, -1));
  // After exactly 300 frames the peaches are still untouched. The attack acts in the frame after
  // that, taking 200 and leaving its entry at -1.
  driver.Frames(300);
  EXPECT_EQ(field.PeachNum, 1000);
  driver.Frame();
  EXPECT_EQ(field.PeachNum, 800);
  EXPECT_EQ(field.Spec.EffectTimer[kGaityo], -1);
}

}  // namespace
