/*
 * Checks the mouse and key queries in two ways: some tests inject events into the platform and
 * pump them through, the others write the Key and Mouse arrays directly. For injected input one
 * Refresh stands for one frame, and the queries are read after it. The counters are process-wide,
 * so what one test leaves behind reaches the next unless it is cleared.
 */
#include <gtest/gtest.h>

#include "input/Input.h"
#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "platform/System.h"

namespace {

// The real headless platform: injected events arrive through ProcessMessage, as window
// events would.
class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PlatformConfig config;
    config.Headless = true;
    SetPlatformConfig(config);
    ASSERT_EQ(DxLib_Init(), 0);
  }
  static void TearDownTestSuite() { DxLib_End(); }

  void SetUp() override {
    InjectMouseButton(MOUSE_INPUT_LEFT, false);
    // One refresh is not enough: a press and release that both came since the last refresh still
    // count as down for one frame. The first refresh may use up such a press, the second brings
    // the counter to 0.
    Refresh();
    Refresh();
  }

  static void Refresh() {
    // Injected events have to be pumped before the two updates, which then count them in this
    // frame.
    ProcessMessage();
    gpUpdateKey();
    gpUpdateMouse();
  }
};

TEST_F(InputTest, LeftButtonHeldForThreeFrames) {
  InjectMouseButton(MOUSE_INPUT_LEFT, true);
  // The counter runs 1, 2, 3 while the button stays down, and the once query holds only at 1.
  const bool expectedOnce[] = {true, false, false};
  for (int frame = 0; frame < 3; ++frame) {
    Refresh();
    EXPECT_EQ(getMouseLeftPressTime(), frame + 1);
    EXPECT_TRUE(getMouseLeftPress());
    EXPECT_EQ(getMouseLeftPressOnce(), expectedOnce[frame]) << "frame " << frame;
  }
  InjectMouseButton(MOUSE_INPUT_LEFT, false);
  Refresh();
  EXPECT_EQ(getMouseLeftPressTime(), 0);
  EXPECT_FALSE(getMouseLeftPress());
  EXPECT_FALSE(getMouseLeftPressOnce());
}

TEST_F(InputTest, PressAndReleaseBetweenRefreshesIsOneClick) {
  InjectMouseButton(MOUSE_INPUT_LEFT, true);
  InjectMouseButton(MOUSE_INPUT_LEFT, false);
  Refresh();
  EXPECT_EQ(getMouseLeftPressTime(), 1);
  EXPECT_TRUE(getMouseLeftPressOnce());
  Refresh();
  EXPECT_EQ(getMouseLeftPressTime(), 0) << "the release takes effect at the next refresh";
  Refresh();
  EXPECT_EQ(getMouseLeftPressTime(), 0);
}

TEST_F(InputTest, CursorPositionFollowsTheMouse) {
  InjectMouseMove(123, 456);
  Refresh();
  EXPECT_EQ(getMouseX(), 123);
  EXPECT_EQ(getMouseY(), 456);
}

TEST_F(InputTest, ScriptedKeyIsDownForOneFrame) {
  // No release is injected: a scripted press ends by itself after one refresh.
  InjectKeyPress(KEY_INPUT_RETURN);
  Refresh();
  EXPECT_TRUE(getKeyPressOnce(KEY_INPUT_RETURN));
  EXPECT_EQ(getKey(KEY_INPUT_RETURN), 1);
  Refresh();
  EXPECT_EQ(getKey(KEY_INPUT_RETURN), 0);
}

TEST(KeyQueries, CountersAndChords) {
  // Key is shared by the whole process, so it is cleared here and again at the end.
  std::fill(std::begin(Key), std::end(Key), 0);
  Key[10] = 1;  // went down this frame
  Key[11] = 5;  // held
  Key[12] = 7;
  EXPECT_TRUE(getKeyPressOnce(10));
  EXPECT_FALSE(getKeyPressOnce(11));
  EXPECT_TRUE(getKeyInterval(11, 4));   // 5 % 4 == 1
  EXPECT_FALSE(getKeyInterval(12, 4));  // 7 % 4 == 3
  // A chord needs one key that went down this frame: counters 5 and 1 pass, 5 and 7 do not.
  EXPECT_TRUE(getKeyPressDoubleOnce(11, 10));
  EXPECT_FALSE(getKeyPressDoubleOnce(11, 12));
  const int held[] = {12, 11};
  const int fresh[] = {3, 10};
  // One fresh key in the list is enough: key 3 is up, but key 10 is at 1.
  EXPECT_TRUE(getKeyPressDoubleOnce1_2(11, fresh, 2));
  EXPECT_TRUE(getKeyPressDoubleOnce2_2(held, fresh, 2, 2));
  EXPECT_FALSE(getKeyPressDoubleOnce2_2(held, held, 2, 2));
  EXPECT_FALSE(getKeyPress(-1));
  EXPECT_FALSE(getKeyPress(256));
  std::fill(std::begin(Key), std::end(Key), 0);
}

struct HitCase {
  int X, Y;
  bool Square2, Circle;
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, EdgesIncludedLeftTopExcludedRightBottomRimIncluded) {
  const HitCase c = GetParam();
  Mouse[MouseX] = c.X;
  Mouse[MouseY] = c.Y;
  // The first call takes a corner and a size, the second two corners. Since 100 + 128 = 228 they
  // describe the same square and must agree: 227 is the last coordinate inside.
  EXPECT_EQ(checkMouseSquare2(100, 100, 128, 128), c.Square2);
  EXPECT_EQ(checkMouseSquare(100, 100, 228, 228), c.Square2);
  // The point 3, 4 gives 9 + 16 = 25, exactly 5 squared, and still hits; 4, 4 gives 32 and misses.
  EXPECT_EQ(checkMouseCircle(0, 0, 5), c.Circle);
}

INSTANTIATE_TEST_SUITE_P(Table, HitTest,
                         ::testing::Values(HitCase{100, 100, true, false},
                                           HitCase{227, 227, true, false},
                                           HitCase{228, 100, false, false},
                                           HitCase{100, 228, false, false},
                                           HitCase{99, 150, false, false},
                                           HitCase{3, 4, false, true},
                                           HitCase{4, 4, false, false},
                                           HitCase{0, -5, false, true}));

}  // namespace
