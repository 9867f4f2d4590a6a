/*
 * Checks how MessageBalloon::SetText splits a text into its five fixed line buffers and measures
 * the result. The table gives a text with the lines and height expected, and the test compares
 * these, then works out the expected width from the same lines. Line feeds, wrapping at the byte
 * limit, multi-byte characters and overflow past the fifth line are covered.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "platform/Text.h"
#include "tests/game/SharedHeadlessPlatform.h"
#include "ui/MessageBalloon.h"

namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct SplitCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;  // all five
  int Height;
};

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
  // The 300 bytes before this reach all five lines (4 * 63 + 48), so even the empty text has
  // something to clear in each.
  balloon.SetText(c.Text.c_str());
  int widest = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(balloon.Text[i]), c.Lines[i]) << "line " << i;
    EXPECT_LT(std::strlen(balloon.Text[i]), 64u);
    EXPECT_TRUE(IsValidUtf8(balloon.Text[i])) << "line " << i << " ends on a whole character";
    // Measured from the expected lines, not from balloon.Text, so a wrong split cannot also shift
    // the expected width.
    widest = std::max(widest, GetDrawStringWidth(c.Lines[i].c_str(), static_cast<int>(c.Lines[i].size())));
  }
  EXPECT_EQ(balloon.TextHeight, c.Height);
  EXPECT_EQ(balloon.TextWidth, widest);
}

const std::string kA = "あ";      // three bytes
const std::string kFace = "😀";  // four bytes

// A line holds at most 63 bytes, leaving one of 64 for the terminator, and a character that would
// cross the limit moves down whole: "x" and twenty three-byte characters make 61 bytes, and
// another would make 64. Height is 20 per line, counting the empty one after a final line feed,
// and stops at 100. Text past the fifth line is dropped.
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
