/*
 * Splits texts into the balloon's lines and checks the stored bytes, height and width, then draws
 * a balloon at awkward anchors and checks that none of it is cut off. The split half is table
 * driven: a SplitCase goes through BalloonSplit, which reads the balloon's public fields. The
 * drawing half counts screen pixels with DrawOnBlack and compares each edge position with a
 * reference taken mid-screen. Both halves start the shared headless platform first, since they
 * measure or draw with its font.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "tests/game/SharedHeadlessPlatform.h"
#include "ui/MessageBalloon.h"

namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Height is 20 for each line started, so an empty text still gives 20 and a trailing line feed
// adds one: "ab\n" gives 40. It stops at 100, five lines.
struct SplitCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;  // all five
  int Height;
};

// googletest finds this by argument type and prints the case's name in failures instead of a dump
// of its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.Name; }

class BalloonSplit : public ::testing::TestWithParam<SplitCase> {
 protected:
  void SetUp() override { StartSharedHeadlessPlatform(); }
};

TEST_P(BalloonSplit, LinesHeightAndWidth) {
  const SplitCase& c = GetParam();
  MessageBalloon balloon;
  // Leftovers of a longer earlier text must not survive.
  balloon.SetText(Repeat("z", 300).c_str());
  balloon.SetText(c.Text.c_str());
  int widest = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(balloon.Text[i]), c.Lines[i]) << "line " << i;
    EXPECT_LT(std::strlen(balloon.Text[i]), 64u);
    EXPECT_TRUE(IsValidUtf8(balloon.Text[i])) << "line " << i << " ends on a whole character";
    // The width comes from the expected lines, not from the balloon's own, so a wrong split cannot
    // vouch for its own TextWidth.
    widest = std::max(widest, GetDrawStringWidth(c.Lines[i].c_str(), static_cast<int>(c.Lines[i].size())));
  }
  EXPECT_EQ(balloon.TextHeight, c.Height);
  EXPECT_EQ(balloon.TextWidth, widest);
}

const std::string kA = "あ";      // three bytes
const std::string kFace = "😀";  // four bytes

// A line holds 63 bytes and a terminator, and a character that does not fit moves whole to the
// next. "x" and twenty three-byte characters take 61 bytes; one more would make 64, so it wraps.
// "ab" and fifteen four-byte ones take 62, and the sixteenth wraps.
INSTANTIATE_TEST_SUITE_P(
    Texts, BalloonSplit,
    ::testing::Values(
        SplitCase{"ThreeShortLines", "a\nW\nc", {"a", "W", "c", "", ""}, 60},
        SplitCase{"Empty", "", {"", "", "", "", ""}, 20},
        SplitCase{"TrailingLineFeed", "ab\n", {"ab", "", "", "", ""}, 40},
        SplitCase{"SeventyBytes", Repeat("x", 70), {Repeat("x", 63), Repeat("x", 7), "", "", ""}, 40},
        SplitCase{"SixLines", "1\n2\n3\n4\n5\n6", {"1", "2", "3", "4", "5"}, 100},
        SplitCase{"FiveLinesAndLineFeed", "1\n2\n3\n4\n5\n", {"1", "2", "3", "4", "5"}, 100},
        SplitCase{"WrapIntoTheSixthLineDrops", Repeat("y", 63 * 5 + 3), {Repeat("y", 63), Repeat("y", 63),
                  Repeat("y", 63), Repeat("y", 63), Repeat("y", 63)}, 100},
        SplitCase{"ThreeByteCharactersFillExactly", Repeat(kA, 21) + "b", {Repeat(kA, 21), "b", "", "", ""}, 40},
        SplitCase{"ThreeByteCharacterWrapsWhole", "x" + Repeat(kA, 21), {"x" + Repeat(kA, 20), kA, "", "", ""}, 40},
        SplitCase{"FourByteCharacterWrapsWhole", "ab" + Repeat(kFace, 16), {"ab" + Repeat(kFace, 15), kFace, "",
                  "", ""}, 40},
        SplitCase{"FacilityLabel", "ミサイル\n消費:300P\n効果:5秒後に相手の施設を\n２つ破壊する",
                  {"ミサイル", "消費:300P", "効果:5秒後に相手の施設を", "２つ破壊する", ""}, 80}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

}  // namespace

namespace {

// Pixels the balloon drew on a black screen, and how many of them are in its text colour.
struct Drawn {
  int Lit = 0;
  int Text = 0;
};

// Clears first, so pixels of the previous position are not counted. Lit includes the text's
// pixels; Text takes exact colour matches.
Drawn DrawOnBlack(const MessageBalloon& balloon) {
  ClearDrawScreen();
  balloon.Draw();
  Drawn drawn;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int pixel = GetDrawScreenPixel(x, y);
      drawn.Lit += pixel != 0 ? 1 : 0;
      drawn.Text += pixel == 0xEB282D ? 1 : 0;
    }
  }
  return drawn;
}

// The shop anchors a balloon over its slot; over a slot near an edge the balloon is drawn
// moved in, whole, and its anchor stays.
TEST(BalloonOnScreen, NeverDrawnPastTheWindowEdges) {
  StartSharedHeadlessPlatform();
  const char* labels[] = {"害虫\n消費:400P\n効果:相手のPを20%減らす", "セールスマン\n消費:800P\n効果:相手の施設を１つ奪い取る"};
  for (const char* label : labels) {
    MessageBalloon balloon;
    balloon.Visible = true;
    balloon.SetText(label);
    balloon.X = 320 - balloon.TextWidth / 2;
    balloon.Y = 200;
    const Drawn whole = DrawOnBlack(balloon);
    // With no text pixels in the reference, the equal counts below would prove nothing.
    ASSERT_GT(whole.Text, 0);
    const struct {
      const char* Edge;
      int X, Y;
    } anchors[] = {
        // The rightmost slot's centre, 557, as the shop anchors it.
        {"right", 557 - balloon.TextWidth / 2, 300},
        {"left", -40, 300},
        {"bottom", 200, 460},
        {"top", 200, -30},
        {"corner", 630, 470},
    };
    for (const auto& anchor : anchors) {
      SCOPED_TRACE(std::string(label) + " at the " + anchor.Edge);
      balloon.X = anchor.X;
      balloon.Y = anchor.Y;
      const Drawn moved = DrawOnBlack(balloon);
      EXPECT_EQ(moved.Text, whole.Text) << "every pixel of the text is on the screen";
      EXPECT_EQ(moved.Lit, whole.Lit) << "and of the board";
      EXPECT_EQ(balloon.X, anchor.X);
      EXPECT_EQ(balloon.Y, anchor.Y);
    }
  }
}

}  // namespace
