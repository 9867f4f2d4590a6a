/*
 * Plays score-attack games through GameDriver and checks clicking, income over time, buying and
 * the phases of a game. A typical test opens the iris, runs to a chosen FrameCount, sets peaches
 * or rates directly in game.Field, injects input and reads the fields back. FrameCount is the
 * common clock: clicks pay from 240, income falls due when it reaches a multiple of ten, and play
 * ends at 11040. Two helpers turn the shop pages and align the clock to a payout.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "game/FacilityId.h"
#include "scene/ResultPeachNum.h"
#include "tests/game/GameDriver.h"

namespace {

struct ClickCase {
  int X;
  int Y;
  bool Earns;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << "(" << c.X << ", " << c.Y << ")"; }

class PeachClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(PeachClick, EarnsPerClickOnlyInsideTheLeftStrip) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  driver.RunToFrameCount(245);
  // Unlike the starting value of 1, so a payment that ignored PPC would show; PPS is still 0, so
  // only the click can change the count.
  game.Field.Spec.PPC = 7;
  const int32_t before = game.Field.PeachNum;
  driver.ClickAt(GetParam().X, GetParam().Y);
  EXPECT_EQ(game.Field.PeachNum - before, GetParam().Earns ? 7 : 0);
}

// The strip ends between x 159 and x 160; the corners (0, 0) and (159, 479) belong to it.
INSTANTIATE_TEST_SUITE_P(Positions, PeachClick,
                         ::testing::Values(ClickCase{0, 0, true}, ClickCase{159, 479, true},
                                           ClickCase{80, 20, true}, ClickCase{80, 470, true},
                                           ClickCase{160, 240, false}, ClickCase{300, 150, false}));

TEST(PeachClickTiming, CountInEarnsNothingAndFrame240Earns) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  // A click takes two frames, so the one begun at 238 uses up 238 and 239 and leaves FrameCount at
  // 240.
  for (int at : {0, 120, 238}) {
    driver.RunToFrameCount(at);
    driver.ClickAt(80, 240);
  }
  EXPECT_EQ(game.Field.PeachNum, 0);
  driver.RunToFrameCount(240);
  driver.ClickAt(80, 240);
  EXPECT_EQ(game.Field.PeachNum, 1);
}

TEST(PeachClickTiming, HeldButtonEarnsOnce) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  driver.RunToFrameCount(300);
  driver.MoveTo(80, 240);
  driver.Press();
  driver.Frames(40);
  driver.Release();
  driver.Frame();
  EXPECT_EQ(game.Field.PeachNum, 1);
}

TEST(PeachClickTiming, VirusBlocksWhileNotZeroIncludingItsLastFrame) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  driver.RunToFrameCount(300);
  // The press arrives while the timer still reads 1, so it earns nothing although that same frame
  // brings the timer to 0.
  game.Field.Spec.VirusTimer = 1;
  driver.ClickAt(80, 240);
  EXPECT_EQ(game.Field.PeachNum, 0);
  EXPECT_EQ(game.Field.Spec.VirusTimer, 0);
  driver.ClickAt(80, 240);
  EXPECT_EQ(game.Field.PeachNum, 1);
}

struct IncomeCase {
  int32_t PPS;
  int Frames;
  int32_t Earned;
};

void PrintTo(const IncomeCase& c, std::ostream* out) { *out << c.PPS << " PPS for " << c.Frames << " frames"; }

class PerTimeIncome : public ::testing::TestWithParam<IncomeCase> {};

TEST_P(PerTimeIncome, PaysOnEveryTenthFrame) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  // Starting on a multiple of ten makes the tenth frame the first to pay; 60 frames then hold six
  // payouts, so a rate of 7 gives 42.
  driver.RunToFrameCount(400);
  game.Field.Spec.PPS = GetParam().PPS;
  driver.Frames(GetParam().Frames);
  EXPECT_EQ(game.Field.PeachNum, GetParam().Earned);
}

INSTANTIATE_TEST_SUITE_P(Rates, PerTimeIncome,
                         ::testing::Values(IncomeCase{7, 9, 0}, IncomeCase{7, 10, 7}, IncomeCase{7, 60, 42},
                                           IncomeCase{5, 60, 30}, IncomeCase{0, 60, 0}));

TEST(PerTimeIncome, IsAlsoPaidDuringTheCountIn) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.Spec.PPS = 3;
  driver.RunToFrameCount(240);
  // FrameCount 10 to 240 holds 24 multiples of ten, at 3 peaches apiece.
  EXPECT_EQ(game.Field.PeachNum, 72);
}

TEST(Purchase, DroppingOnACellChargesPlacesAndApplies) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 150;
  driver.DragSlotToCell(kHiryou, 2, 1);
  EXPECT_EQ(game.Field.PeachNum, 50);
  EXPECT_TRUE(game.Field.Cells[2][1].Holds(kHiryou));
  EXPECT_EQ(game.Field.Spec.PPC, 6);
  EXPECT_EQ(game.Menu.DragIndex, -1);
  EXPECT_EQ(game.Menu.Items[kHiryou].Cooldown, 0);
}

TEST(Purchase, NewBuildingDisplacesTheOldOne) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 100000;
  driver.DragSlotToCell(kPeachTree, 0, 0);
  EXPECT_EQ(game.Field.Spec.PPS, 1);
  driver.DragSlotToCell(kPeachForest, 0, 0);
  // 5 rather than 6, since the tree's 1 is taken away when the forest replaces it.
  EXPECT_EQ(game.Field.Spec.PPS, 5);
  EXPECT_FALSE(game.Field.Cells[0][0].Holds(kPeachTree));
  driver.DragSlotToCell(kHiryou, 3, 0);
  driver.DragSlotToCell(kHiryou, 3, 0);
  EXPECT_EQ(game.Field.Spec.PPC, 6) << "the same kind again leaves the rates unchanged";
}

TEST(Purchase, SameKindAgainIsChargedAgain) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 1000;
  driver.DragSlotToCell(kHiryou, 1, 1);
  driver.DragSlotToCell(kHiryou, 1, 1);
  EXPECT_EQ(game.Field.PeachNum, 800);
}

TEST(Purchase, ReleaseOutsideTheFieldBuysNothing) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 500;
  const ItemButton& slot = game.Menu.Items[kHiryou];
  driver.MoveTo(slot.ScreenX() + 10, slot.ScreenY() + 10);
  driver.Press();
  driver.Frame();
  // DragIndex holds the id plus one during a drag and -1 when nothing is dragged.
  EXPECT_EQ(game.Menu.DragIndex, kHiryou + 1);
  // Left of and above the field, which starts at (200, 100), and also right of the click strip.
  driver.MoveTo(180, 50);
  driver.Frame();
  driver.Release();
  driver.Frame();
  EXPECT_EQ(game.Menu.DragIndex, -1);
  EXPECT_EQ(game.Field.PeachNum, 500);
  EXPECT_EQ(game.Field.Spec.PPC, 1);
  for (auto& column : game.Field.Cells) {
    for (const FieldCell& cell : column) EXPECT_FALSE(cell.Holds(kHiryou));
  }
}

TEST(Purchase, PriceIsChargedAtTheDropEvenIfPeachesWereLostMeanwhile) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 100;
  const ItemButton& slot = game.Menu.Items[kHiryou];
  driver.MoveTo(slot.ScreenX() + 10, slot.ScreenY() + 10);
  driver.Press();
  driver.Frame();
  game.Field.PeachNum = 30;
  driver.MoveTo(250, 150);
  driver.Frame();
  driver.Release();
  driver.Frame();
  // The count may go below zero: 30 - 100 is -70, and the purchase still takes effect.
  EXPECT_EQ(game.Field.PeachNum, -70);
  EXPECT_EQ(game.Field.Spec.PPC, 6);
}

// Turns the shop page by page with its arrows until it shows the page of the facility
// id. Returns the number of frames it took.
int ShowPageOf(GameDriver& driver, int id) {
  // Five slots fill a page and pages lie 400 apart, so id 12 is on page 2 at scroll 800.
  const int target = (id / 5) * 400;
  int frames = 0;
  while (driver.Game().Menu.Scroll != target) {
    driver.MoveTo(driver.Game().Menu.Scroll < target ? 620 : 170, 420);
    driver.Press();
    driver.Frame();
    driver.Release();
    // The first of these frames sees the release and the rest let the page come to rest, because
    // the loop compares Scroll for equality. With the press frame, a turn costs 31.
    driver.Frames(30);
    frames += 31;
  }
  return frames;
}

// Runs to the next FrameCount that is a multiple of ten, so that the next nine frames
// pay nothing per time.
void AlignToPayout(GameDriver& driver) { driver.RunToFrameCount((driver.Game().FrameCount / 10 + 1) * 10); }

TEST(Purchase, AttackInScoreAttackCostsItsPriceAndOccupiesTheCell) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 10000;
  driver.DragSlotToCell(kPeachIsland, 1, 0);
  ShowPageOf(driver, kMissile);
  AlignToPayout(driver);
  // The island pays until the drop, so the three frames of the drag must not contain a payout if
  // the difference is to be exactly the price.
  const int32_t before = game.Field.PeachNum;
  driver.DragSlotToCell(kMissile, 1, 0);
  EXPECT_EQ(game.Field.PeachNum, before - 300);
  EXPECT_EQ(game.Field.Spec.PPS, 0) << "the attack displaced the building";
  EXPECT_TRUE(game.Field.Cells[1][0].Holds(kMissile));
  EXPECT_EQ(game.Field.Spec.SendAttackId, kMissile);
  EXPECT_EQ(game.Menu.Items[kMissile].Cooldown, 299);
  // The drag ends with the drop frame itself, so the id is still set above and this next frame
  // clears it.
  driver.Frame();
  EXPECT_EQ(game.Field.Spec.SendAttackId, -1) << "the id is sent in one frame only";
  EXPECT_EQ(game.Field.Spec.EffectTimer[kMissile], -1) << "nothing acts on the buyer";
}

TEST(Purchase, SuperPesticideBoostsForTwoHundredNinetyNineFrames) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  game.Field.PeachNum = 5000;
  ShowPageOf(driver, kSuperPesticide);
  driver.DragSlotToCell(kSuperPesticide, 0, 1);
  EXPECT_EQ(game.Field.Spec.PPC, 101);
  // Counts frames from the one after the drop; the boost runs down during the page turns too.
  int frames = ShowPageOf(driver, kPeachTree);
  // Building over the cell does not end the boost.
  driver.DragSlotToCell(kPeachTree, 0, 1);
  frames += 3;
  EXPECT_EQ(game.Field.Spec.PPC, 101);
  // The limit of 400 makes a boost that never ends fail the test instead of hanging it.
  while (game.Field.Spec.PPC != 1 && frames < 400) {
    driver.Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 299);
  EXPECT_TRUE(game.Field.Cells[0][1].Holds(kPeachTree));
}

TEST(Phases, OpeningTakesThirtyOneUpdatesAndTheGameEndsWithTheResult) {
  GameDriver driver;
  S_Game& game = driver.Game();
  EXPECT_EQ(ResultPeachNum[0], -1);
  EXPECT_EQ(ResultPeachNum[1], -1);
  driver.Frames(30);
  // The mask grows by 2 per update: 30 updates give 60, and the 31st completes the opening at 62.
  EXPECT_EQ(game.MaskSize, 60);
  EXPECT_EQ(game.FrameCount, 0);
  driver.Frame();
  EXPECT_EQ(game.MaskSize, 62);
  EXPECT_EQ(game.FrameCount, 0);

  game.Field.Spec.PPS = 2;
  driver.RunToFrameCount(11040);
  const int32_t finalCount = game.Field.PeachNum;
  EXPECT_EQ(finalCount, 2 * 1104);
  driver.RunToFrameCount(11160);
  EXPECT_EQ(game.Field.PeachNum, finalCount) << "nothing is paid in the end pause";
  EXPECT_EQ(game.MaskSize, 62);
  EXPECT_TRUE(driver.Changes.Requested.empty());
  EXPECT_EQ(ResultPeachNum[0], -1);

  // The closing mirrors the opening: 62 less 30 times 2 leaves 2, and the 31st update reaches 0,
  // stores the result and requests the scene.
  driver.Frames(30);
  EXPECT_EQ(game.MaskSize, 2);
  EXPECT_TRUE(driver.Changes.Requested.empty());
  driver.Frame();
  EXPECT_EQ(game.MaskSize, 0);
  EXPECT_EQ(driver.Changes.Requested, std::vector<eScene>{eScene_Result});
  EXPECT_EQ(ResultPeachNum[0], finalCount);
  EXPECT_EQ(ResultPeachNum[1], -1);
}

TEST(Phases, ShopAndClicksRestDuringTheEndPause) {
  GameDriver driver;
  S_Game& game = driver.Game();
  driver.OpenIris();
  // One past 11040, where play ends, and well before the closing starts at 11160.
  driver.RunToFrameCount(11041);
  game.Field.PeachNum = 5000;
  driver.ClickAt(80, 240);
  driver.DragSlotToCell(kPeachTree, 0, 0);
  EXPECT_EQ(game.Field.PeachNum, 5000);
  EXPECT_FALSE(game.Field.Cells[0][0].Holds(kPeachTree));
}

}  // namespace
