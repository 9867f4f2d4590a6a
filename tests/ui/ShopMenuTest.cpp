/*
 * Plays the shop menu through a GameDriver: tests move the pointer, press or release the button,
 * run frames, and then read the menu's scroll, slots, drag and balloon. Input takes effect only
 * when a frame runs, so the order of pointer moves, presses and frames is part of what is tested.
 * PeachNum is the money that opens slots, and tests set it to separate price from other reasons
 * for a closed slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/FacilityId.h"
#include "tests/game/GameDriver.h"

namespace {

class ShopMenu : public ::testing::Test {
 protected:
  void SetUp() override { driver.OpenIris(); }

  // Records the scroll distance of each held frame in steps. lastScroll survives between calls, so
  // movement in frames run outside this helper is added to the first step of the next call.
  void HoldArrow(int x, int frames) {
    driver.MoveTo(x, 420);
    driver.Press();
    for (int i = 0; i < frames; ++i) {
      driver.Frame();
      steps.push_back(driver.Game().Menu.Scroll - lastScroll);
      lastScroll = driver.Game().Menu.Scroll;
    }
    driver.Release();
  }

  GameDriver driver;
  // Members are initialised in declaration order, so this reference must stay below driver.
  MenuContainer& menu = driver.Game().Menu;
  std::vector<int> steps;
  int lastScroll = 0;
};

TEST_F(ShopMenu, PageTurnEasesInTwentySevenStepsAndHoldingContinues) {
  HoldArrow(620, 54);
  // The 27 steps add up to one page of 400. They follow rest / 5 in whole numbers, but at least 1:
  // 400 gives 80, 320 gives 64, 256 gives 51, and the last 9 pixels go one at a time.
  const std::vector<int> page = {80, 64, 51, 41, 32, 26, 21, 17, 13, 11, 8, 7, 5, 4,
                                 4,  3,  2,  2,  1,  1,  1,  1,  1,  1,  1, 1, 1};
  std::vector<int> twoPages = page;
  twoPages.insert(twoPages.end(), page.begin(), page.end());
  EXPECT_EQ(steps, twoPages);
  EXPECT_EQ(menu.Scroll, 800);
  EXPECT_EQ(menu.ScrollRest, 0);
}

TEST_F(ShopMenu, PressDuringATurnChangesNothing) {
  HoldArrow(620, 5);
  // A frame with the button up, so that the press on the left arrow counts as a new one.
  driver.Frame();
  HoldArrow(170, 3);  // the left arrow, while the right turn is still running
  // With the 5 + 1 + 3 frames before, this makes 39, well past the 27 of a turn. A queued or
  // reversed turn would have moved Scroll off 400 by now.
  driver.Frames(30);
  EXPECT_EQ(menu.Scroll, 400);
}

TEST_F(ShopMenu, ArrowsAreDisabledAtTheEnds) {
  driver.Frame();
  EXPECT_FALSE(menu.LeftArrow.Enabled);
  EXPECT_TRUE(menu.RightArrow.Enabled);
  // Three turns take 81 frames and reach 1200; one more frame runs with the scroll at rest there.
  HoldArrow(620, 27 * 3 + 1);
  EXPECT_EQ(menu.Scroll, 1200);
  EXPECT_TRUE(menu.LeftArrow.Enabled);
  EXPECT_FALSE(menu.RightArrow.Enabled);
  HoldArrow(620, 40);
  EXPECT_EQ(menu.Scroll, 1200);
}

TEST_F(ShopMenu, SlotIsEnabledExactlyWhenAffordable) {
  S_Game& game = driver.Game();
  game.Field.PeachNum = 300;
  driver.Frame();
  for (int id = 0; id < 20; ++id) {
    EXPECT_EQ(menu.Items[id].Enabled, menu.Items[id].Price <= 300) << id;
  }
  EXPECT_TRUE(menu.Items[kPesticide].Enabled) << "price equal to the count";
  EXPECT_FALSE(menu.Items[kGreenHouse].Enabled);
}

TEST_F(ShopMenu, StrikeDisablesEverySlotButBalloonsStillShow) {
  S_Game& game = driver.Game();
  // Plenty for any price here, so that only the strike can be what closes the slots.
  game.Field.PeachNum = 100000;
  game.Field.Spec.StrikeTimer = 300;
  const ItemButton& slot = menu.Items[kPeachTree];
  driver.MoveTo(slot.ScreenX() + 5, slot.ScreenY() + 5);
  driver.Press();
  driver.Frames(3);
  for (const ItemButton& item : menu.Items) EXPECT_FALSE(item.Enabled);
  // The button is held on the slot, yet no drag starts. That is why the balloon can still show, as
  // it is hidden during a drag.
  EXPECT_EQ(menu.DragIndex, -1);
  EXPECT_TRUE(menu.Balloon.Visible);
  EXPECT_STREQ(menu.Balloon.Text[0], "桃の木");
}

TEST_F(ShopMenu, CooldownKeepsDefenceAndAttackSlotsClosedForThreeHundredFrames) {
  S_Game& game = driver.Game();
  game.Field.PeachNum = 100000;
  HoldArrow(620, 54);
  ASSERT_EQ(menu.Scroll, 800);
  // A frame with the button up between the arrow and the drag: a release and a press
  // between the same two frames read as a tap, down only on the frame after, when the
  // drag has already moved the pointer to the cell.
  driver.Frame();
  driver.DragSlotToCell(kKakashi, 0, 0);
  // If the drop had failed there would be no cooldown to observe, so the test stops here.
  ASSERT_TRUE(game.Field.Cells[0][0].Holds(kKakashi));
  EXPECT_FALSE(menu.Items[kKakashi].Enabled);
  // The slot must still be closed after 299 frames and open on the 300th, which pins the exact
  // length.
  driver.Frames(299);
  EXPECT_FALSE(menu.Items[kKakashi].Enabled);
  driver.Frame();
  EXPECT_TRUE(menu.Items[kKakashi].Enabled);
  EXPECT_EQ(menu.Items[kKakashi].Cooldown, 0);
}

TEST_F(ShopMenu, ProductionSlotsHaveNoCooldown) {
  S_Game& game = driver.Game();
  game.Field.PeachNum = 100000;
  driver.DragSlotToCell(kPeachWoods, 0, 0);
  EXPECT_TRUE(menu.Items[kPeachWoods].Enabled);
  EXPECT_EQ(menu.Items[kPeachWoods].Cooldown, 0);
}

TEST_F(ShopMenu, SlotsReactOnlyInsideTheStrip) {
  S_Game& game = driver.Game();
  game.Field.PeachNum = 100000;
  // With Scroll 0, slot 5 spans x 605 to 668: only x 605 to 609 lies in the strip.
  driver.MoveTo(607, 400);
  driver.Press();
  driver.Frame();
  // DragIndex holds the slot's id plus one, and -1 while nothing is dragged.
  EXPECT_EQ(menu.DragIndex, kPeachPlanet + 1);
  driver.Release();
  driver.Frame();
  // x 612 is still within slot 5 but past the strip's last pixel, 609, so neither a drag nor a
  // balloon may start.
  driver.MoveTo(612, 400);
  driver.Press();
  driver.Frame();
  EXPECT_EQ(menu.DragIndex, -1);
  EXPECT_FALSE(menu.Balloon.Visible);
}

TEST_F(ShopMenu, PressOnADisabledSlotStartsNothingButMovingOntoAnEnabledOneDoes) {
  S_Game& game = driver.Game();
  game.Field.PeachNum = 60;
  const ItemButton& costly = menu.Items[kHiryou];
  const ItemButton& cheap = menu.Items[kPeachForest];
  driver.MoveTo(costly.ScreenX() + 5, costly.ScreenY() + 5);
  driver.Press();
  driver.Frame();
  EXPECT_EQ(menu.DragIndex, -1);
  // The button stays down from the costly slot, so the drag starts from a held button and not from
  // a fresh press.
  driver.MoveTo(cheap.ScreenX() + 5, cheap.ScreenY() + 5);
  driver.Frame();
  EXPECT_EQ(menu.DragIndex, kPeachForest + 1);
  // The offset is the pointer's distance from the slot's top left corner, here the 5 pixels added
  // above.
  EXPECT_EQ(menu.DragOffsetX, 5);
  EXPECT_EQ(menu.DragOffsetY, 5);
  EXPECT_FALSE(menu.Balloon.Visible) << "no balloon while dragging";
}

TEST_F(ShopMenu, HoverBalloonIsCentredOverTheSlot) {
  const ItemButton& slot = menu.Items[kHiryou];
  driver.MoveTo(slot.ScreenX() + 1, slot.ScreenY() + 1);
  driver.Frame();
  ASSERT_TRUE(menu.Balloon.Visible);
  EXPECT_STREQ(menu.Balloon.Text[0], "肥料");
  EXPECT_STREQ(menu.Balloon.Text[2], "効果:+5PPC");
  EXPECT_EQ(menu.Balloon.TextHeight, 60);
  // 32 is half the 64-pixel slot. A text 100 wide would start at ScreenX() + 32 - 50, 18 pixels
  // left of the slot.
  EXPECT_EQ(menu.Balloon.X, slot.ScreenX() + 32 - menu.Balloon.TextWidth / 2);
  EXPECT_EQ(menu.Balloon.Y, 300);
  driver.MoveTo(100, 100);
  driver.Frame();
  EXPECT_FALSE(menu.Balloon.Visible);
}

}  // namespace
