// Line breaking measured in characters (each one unit wide), so that every case shows
// exactly where the rules move a break.
#include "base/LineBreaking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Utf8.h"

namespace {

// Steps from one UTF-8 character start to the next, so a three-byte kana counts as one. BreakLines
// takes this function as its measure, which makes each Width below a number of characters, not
// bytes or pixels.
int Characters(const std::string& text) {
  int count = 0;
  for (std::size_t at = 0; at < text.size(); at = Utf8NextCharStart(text, at)) ++count;
  return count;
}

TEST(LineBreaking, KeepsPunctuationAndSmallKanaOffTheStartAndOpeningBracketsOffTheEnd) {
  // With "あいう、えお" at width 3, a cut after う would put 、 at the start of a line, so う moves down
  // with it: あい, う、え, お. In the Latin case "Error! (Code:" is already 13 wide, so the break falls
  // after "Error!", and "(Code: 1040)" fills its 12 exactly.
  const struct {
    const char* Name;
    std::string Text;
    int Width;
    std::vector<std::string> Lines;
  } cases[] = {
      {"plain", "あいうえおか", 3, {"あいう", "えおか"}},
      {"a comma goes with the character before", "あいう、えお", 3, {"あい", "う、え", "お"}},
      {"two closing marks in a row", "あいう」。えお", 3, {"あい", "う」。", "えお"}},
      {"small kana", "まちょっと", 2, {"ま", "ちょ", "っと"}},
      {"prolonged sound mark", "ピーチー", 3, {"ピー", "チー"}},
      {"an opening bracket goes with what it opens", "あい「うえ」", 3, {"あい", "「う", "え」"}},
      {"Latin words stay whole, spaces at a break go", "Error! (Code: 1040)", 12, {"Error!", "(Code: 1040)"}},
      {"a word longer than a line is cut where it fills", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"nothing but closing marks: cut where it fills", "、、、、、", 2, {"、、", "、、", "、"}},
      {"lines of their own", "一行目\n二行目\n\n四行目", 10, {"一行目", "二行目", "", "四行目"}},
      {"a line feed at the end adds no line", "あ\n", 10, {"あ"}},
      {"empty", "", 10, {""}},
  };
  for (const auto& c : cases) {
    // Whole vectors are compared, so a missing or extra empty line fails too: empty text must give
    // one empty line.
    EXPECT_EQ(BreakLines(c.Text, c.Width, Characters), c.Lines) << c.Name;
  }
}

TEST(LineBreaking, ClassifiesTheCharactersItKeepsOffTheEdges) {
  for (const std::string closing : {"、", "。", "）", "」", "！", "ー", "ぁ", "っ", "ょ", "ッ", "ャ", "々", "…"}) {
    EXPECT_TRUE(MayNotStartLine(closing, 0)) << closing;
    EXPECT_FALSE(MayNotEndLine(closing, 0)) << closing;
  }
  for (const std::string opening : {"「", "『", "（", "(", "【", "《"}) {
    EXPECT_TRUE(MayNotEndLine(opening, 0)) << opening;
    EXPECT_FALSE(MayNotStartLine(opening, 0)) << opening;
  }
  // The full-size つ and ア stand against the small っ and ャ above.
  for (const std::string plain : {"あ", "つ", "ア", "桃", "a", "1"}) {
    EXPECT_FALSE(MayNotStartLine(plain, 0)) << plain;
    EXPECT_FALSE(MayNotEndLine(plain, 0)) << plain;
  }
}

}  // namespace
