/*
 * Drives the widgets with injected mouse input and checks both their click answers and the pixels
 * they draw. The Widgets fixture gives each test a released mouse, a black screen and a parent
 * container at (100, 200), so expected screen positions are that origin plus the widget's own.
 * MouseFrame stands for one input frame, and FlatImage makes one-colour pictures, so a single
 * sampled pixel tells which picture was drawn and how bright. The platform is shared between
 * tests, which is why mouse and screen are reset around them.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input/Input.h"
#include "platform/Graphics.h"
#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "platform/System.h"
#include "tests/game/SharedHeadlessPlatform.h"
#include "ui/Button.h"
#include "ui/DigitRow.h"
#include "ui/ItemButton.h"
#include "ui/PriceImages.h"
#include "ui/RotaButton.h"
#include "ui/TextBox.h"

namespace {

class Origin : public IContainer {
 public:
  Origin(int x, int y) : X(x), Y(y) {}
  int GetX() const override { return X; }
  int GetY() const override { return Y; }
  int X;
  int Y;
};

// One frame of input as the frame loop sees it.
void MouseFrame(int x, int y, bool down) {
  InjectMouseMove(x, y);
  InjectMouseButton(MOUSE_INPUT_LEFT, down);
  ProcessMessage();
  gpUpdateMouse();
}

// A picture of one flat colour, made on the real renderer.
int FlatImage(int width, int height, int red, int green, int blue) {
  const int image = MakeScreen(width, height, 0);
  SetDrawScreen(image);
  DrawBox(0, 0, width, height, GetColor(red, green, blue), 1);
  // Puts drawing back on the screen; otherwise later draws would land in this picture.
  SetDrawScreen(DX_SCREEN_BACK);
  return image;
}

class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSharedHeadlessPlatform();
    MouseFrame(0, 0, false);
    ClearDrawScreen();
  }
  // Releases the button, so a press held at the end of one test is not still down in the next.
  void TearDown() override { MouseFrame(0, 0, false); }

  // The container passed in is the fixture's member, which outlives the button returned by value.
  Button MakeButton() {
    Button button;
    button.Initialize(&origin);
    button.X = 10;
    button.Y = 20;
    button.Width = 50;
    button.Height = 30;
    return button;
  }

  Origin origin{100, 200};  // the button's screen rectangle is (110, 220) to (160, 250)
};

// The hit rectangle includes its left and top edges but not its right and bottom: x 110 to 159
// hits and 160 misses. IsClicked follows the held button, while IsClickedOnce also needs the press
// to have begun in this frame.
struct ClickCase {
  const char* Name;
  int X, Y;
  bool Enabled;
  bool PressedBefore;  // the press started in an earlier frame
  bool Clicked;
  bool ClickedOnce;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.Name; }

class ButtonClick : public Widgets, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ButtonClick, HitRectangleEnabledAndPressStart) {
  const ClickCase& c = GetParam();
  Button button = MakeButton();
  button.Enabled = c.Enabled;
  // Starts the press at (0, 0), off the button, so the next frame drags a held press onto it.
  if (c.PressedBefore) MouseFrame(0, 0, true);
  MouseFrame(c.X, c.Y, true);
  EXPECT_EQ(button.IsClicked(), c.Clicked);
  EXPECT_EQ(button.IsClickedOnce(), c.ClickedOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonClick,
    ::testing::Values(ClickCase{"TopLeftCorner", 110, 220, true, false, true, true},
                      ClickCase{"BottomRightPixel", 159, 249, true, false, true, true},
                      ClickCase{"RightEdgeMisses", 160, 230, true, false, false, false},
                      ClickCase{"BottomEdgeMisses", 130, 250, true, false, false, false},
                      ClickCase{"Disabled", 130, 230, false, false, false, false},
                      ClickCase{"PressDraggedOn", 130, 230, true, true, true, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(Widgets, ButtonWithoutImageIsStillClickable) {
  Button button = MakeButton();
  // The rest of the test holds just for a button with no picture, which the handle -1 marks.
  ASSERT_EQ(button.GraphHandle, -1);
  MouseFrame(120, 230, true);
  EXPECT_TRUE(button.IsClickedOnce());
  button.Draw();
  EXPECT_EQ(GetDrawScreenPixel(120, 230), 0x000000);
}

// Picks one byte of a 0xRRGGBB colour: shift 16 gives red, 8 green, 0 blue.
int Channel(int colour, int shift) { return (colour >> shift) & 0xFF; }

// Plain draws the picture as it is, disabled at about half brightness, hovered at about one and a
// half times. Red 100 thus becomes 50 or 150, and green 60 becomes 30 or 90, with a tolerance of 2
// for rounding.
TEST_F(Widgets, ButtonLooksDisabledPlainAndHovered) {
  Button button = MakeButton();
  button.GraphHandle = FlatImage(50, 30, 100, 60, 20);
  // Keeps the pointer off the button, so the plain and disabled looks are not mixed with the
  // hovered one.
  MouseFrame(300, 300, false);
  button.Draw();
  EXPECT_EQ(GetDrawScreenPixel(130, 230), 0x643C14);

  ClearDrawScreen();
  button.Enabled = false;
  button.Draw();
  const int dim = GetDrawScreenPixel(130, 230);
  EXPECT_NEAR(Channel(dim, 16), 50, 2);
  EXPECT_NEAR(Channel(dim, 8), 30, 2);

  ClearDrawScreen();
  button.Enabled = true;
  MouseFrame(130, 230, false);
  button.Draw();
  const int lit = GetDrawScreenPixel(130, 230);
  EXPECT_NEAR(Channel(lit, 16), 150, 2);
  EXPECT_NEAR(Channel(lit, 8), 90, 2);
  EXPECT_EQ(GetDrawScreenPixel(109, 230), 0x000000) << "drawn at its place only";
}

TEST_F(Widgets, RotaButtonTurnedIsNeitherDimmedNorLit) {
  RotaButton button;
  button.Initialize(&origin);
  button.X = 10;
  button.Y = 20;
  button.Width = 40;
  button.Height = 40;
  button.GraphHandle = FlatImage(40, 40, 200, 100, 0);
  button.Enabled = false;

  button.Draw();
  EXPECT_NEAR(Channel(GetDrawScreenPixel(130, 240), 16), 100, 2) << "angle 0 draws as a Button";

  ClearDrawScreen();
  // Too small a turn to move the sampled centre pixel, yet not zero, so the turned drawing is used
  // and the full colour (200, 100, 0) appears although the button is disabled.
  button.Angle = 0.0001f;
  button.Draw();
  EXPECT_EQ(GetDrawScreenPixel(130, 240), 0xC86400);
}

// Unturned, the bar covers x 100 to 180 and y 200 to 220. After the quarter turn it covers x 130
// to 150 and y 170 to 250, so (110, 210), once inside, must be black.
TEST_F(Widgets, RotaButtonTurnsAboutItsCentre) {
  RotaButton button;
  button.Initialize(&origin);
  button.X = 0;
  button.Y = 0;
  button.Width = 80;
  button.Height = 20;
  button.GraphHandle = FlatImage(80, 20, 0, 255, 0);
  button.Angle = 1.5707964f;
  button.Draw();
  // Turned a quarter about (140, 210): a 20 by 80 upright bar.
  EXPECT_EQ(GetDrawScreenPixel(140, 175), 0x00FF00);
  EXPECT_EQ(GetDrawScreenPixel(140, 245), 0x00FF00);
  EXPECT_EQ(GetDrawScreenPixel(110, 210), 0x000000);
}

class DigitPictures : public Widgets {
 protected:
  void SetUp() override {
    // The base set-up comes first because it starts the platform that FlatImage draws with.
    Widgets::SetUp();
    for (int d = 0; d < 10; ++d) Digits[d] = FlatImage(10, 16, 10 + 20 * d, 200, 100);
  }
  // Must match the colours used in SetUp. Red runs from 10 to 190 in steps of 20, so a sampled
  // pixel identifies its digit: 4 has red 90.
  static int DigitColour(int d) { return ((10 + 20 * d) << 16) | (200 << 8) | 100; }
  int Digits[10];
};

// Eight cells of 15 pixels from x 20, filled from the right: 2 in cell 7, 4 in cell 6, the minus
// in cell 5 and the rest blank. The row is 24 high from y 30, so y 42 is its middle, where the bar
// lies.
TEST_F(DigitPictures, NegativeCountShowsMinusThenDigits) {
  DrawDigitRow(LayoutDigits(-42, 20, 8, 15), 30, 24, Digits);
  for (int position = 0; position < 5; ++position) {
    EXPECT_EQ(GetDrawScreenPixel(20 + 15 * position + 7, 42), 0x000000) << position;
  }
  EXPECT_EQ(GetDrawScreenPixel(20 + 15 * 5 + 7, 42), 0xFF0000) << "the minus bar";
  EXPECT_EQ(GetDrawScreenPixel(20 + 15 * 5 + 7, 32), 0x000000) << "only a bar";
  EXPECT_EQ(GetDrawScreenPixel(20 + 15 * 6 + 7, 42), DigitColour(4));
  EXPECT_EQ(GetDrawScreenPixel(20 + 15 * 7 + 7, 42), DigitColour(2));
  EXPECT_EQ(GetDrawScreenPixel(20 + 15 * 8 + 1, 42), 0x000000) << "nothing right of the row";
}

// Ten digits do not fit eight cells of 15, so they share the same 120 pixels at 12 each. The
// samples at 19 and 141 lie just outside the row.
TEST_F(DigitPictures, TenDigitCountFitsTheRowWithItsTrueDigits) {
  DrawDigitRow(LayoutDigits(2147483647, 20, 8, 15), 30, 24, Digits);
  const int expected[10] = {2, 1, 4, 7, 4, 8, 3, 6, 4, 7};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GetDrawScreenPixel(20 + 12 * i + 6, 40), DigitColour(expected[i])) << i;
  EXPECT_EQ(GetDrawScreenPixel(19, 40), 0x000000);
  EXPECT_EQ(GetDrawScreenPixel(141, 40), 0x000000);
}

TEST_F(DigitPictures, ItemButtonPriceAndUnitUnderTheButton) {
  // The price is drawn from these shared picture handles, so they are filled before Draw.
  for (int d = 0; d < 10; ++d) NumGraph[d] = Digits[d];
  PGraph = FlatImage(64, 16, 255, 255, 0);
  ItemButton item;
  item.Initialize(&origin);
  item.X = 10;
  item.Y = 20;
  item.Width = 64;
  item.Height = 64;
  item.Price = 10;
  item.Draw();
  // The price row starts at the button's bottom edge, 284; 8 more is half the height of the
  // 16-pixel pictures. Cells are 10 wide, with 10 right-aligned in the fourth and fifth and the
  // unit after them.
  const int y = 220 + 64 + 8;
  EXPECT_EQ(GetDrawScreenPixel(110 + 5, y), 0x000000);
  EXPECT_EQ(GetDrawScreenPixel(110 + 25, y), 0x000000);
  EXPECT_EQ(GetDrawScreenPixel(110 + 35, y), DigitColour(1));
  EXPECT_EQ(GetDrawScreenPixel(110 + 45, y), DigitColour(0));
  EXPECT_EQ(GetDrawScreenPixel(110 + 55, y), 0xFFFF00);
  EXPECT_EQ(item.Cooldown, 0);
}

// The box without online play shows what Text holds: a name wider than the box stays in
// it, whether ASCII, kana or mixed, up to the 64-byte cap.
TEST_F(Widgets, NameBoxTextStaysInsideTheBox) {
  const std::string names[] = {std::string(64, 'W'), "ももももももももももももももももももももも",
                               "桃子 hana ピーチピーチピーチピーチ 2027"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_LE(name.size(), 64u);
    TextBox box;
    box.X = 80;
    box.Y = 350;
    box.Width = 200;
    name.copy(box.Text, name.size());
    // copy writes no terminator. The longest name has 64 bytes, so this writes index 64, and Text
    // must hold at least 65.
    box.Text[name.size()] = '\0';
    ClearDrawScreen();
    box.Draw();
    int outside = 0, inside = 0;
    for (int y = 300; y < 420; ++y) {
      for (int x = 0; x < 640; ++x) {
        // The area reaches 5 pixels left of and above the box's position, leaving room for its
        // frame. Scanning the full window width catches a name that runs on far to the right.
        const bool inBox = x >= 75 && x < 280 && y >= 345 && y < 382;
        const bool lit = GetDrawScreenPixel(x, y) != 0;
        outside += !inBox && lit;
        // Inside the box, whatever is not pure white counts, black included.
        inside += inBox && GetDrawScreenPixel(x, y) != 0xFFFFFF;
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 200) << "the name's start is drawn in the box";
  }
}

}  // namespace
