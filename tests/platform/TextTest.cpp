// Text in the default Japanese font, read back from the software renderer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sdl/FontLocator.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

// Draws text with the platform's text calls on the headless renderer and checks the pixels read
// back, or checks measured widths directly. Find reduces a drawing to the bounding box and count
// of pixels near a colour, and tests compare such boxes with each other or with loose limits
// instead of fixed glyph shapes; the start-up test compares pixel by pixel. Face, size, type,
// brightness and blend mode persist between calls, so the order of calls matters, and old text
// must be cleared before the same area is measured again. A box that got no pixel keeps Count 0
// and Right and Bottom at -1.
struct Region {
  int Left = 640, Top = 480, Right = -1, Bottom = -1;
  int Count = 0;
  void Add(int x, int y) {
    Left = std::min(Left, x);
    Top = std::min(Top, y);
    Right = std::max(Right, x);
    Bottom = std::max(Bottom, y);
    ++Count;
  }
};

class Text : public HeadlessPlatformFixture {
 protected:
  void SetUp() override {
    HeadlessPlatformFixture::SetUp();
    if (FindJapaneseFontFile().empty()) GTEST_SKIP() << "no Japanese font installed";
    ChangeFont("HGP創英角ﾎﾟｯﾌﾟ体");
    // The limits in the tests rest on this size, such as 18 rows between two lines or 60 pixels
    // for three kanji.
    SetFontSize(20);
    FillBackBuffer({0, 0, 0});
  }

  // Where pixels mostly of this colour are, within a window: each channel within 100 of
  // it, so the anti-aliased rims of glyphs count while mixtures of body and edge do not.
  static Region Find(Rgb colour, int left, int top, int right, int bottom) {
    Region region;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        // Looking for red, a rim pixel of (180, 0, 0) is 75 off and counts, while an even mix with
        // a blue edge, (128, 0, 128), is 127 off and does not.
        if (Near(PixelAt(x, y), colour, 100)) region.Add(x, y);
      }
    }
    return region;
  }
};

TEST_F(Text, EdgeTypeOutlinesInTheEdgeColour) {
  ChangeFontType(DX_FONTTYPE_EDGE);
  DrawString(20, 20, "桃もも", GetColor(255, 0, 0), GetColor(0, 0, 255));
  const Region body = Find({255, 0, 0}, 0, 0, 120, 60);
  const Region edge = Find({0, 0, 255}, 0, 0, 120, 60);
  ASSERT_GT(body.Count, 30) << "the Japanese glyphs were drawn";
  ASSERT_GT(edge.Count, 30);
  EXPECT_LT(edge.Left, body.Left) << "the outline reaches past the body";
  EXPECT_GT(edge.Right, body.Right);
  EXPECT_LT(edge.Top, body.Top);
  EXPECT_GT(edge.Bottom, body.Bottom);
  EXPECT_GE(body.Left, 20);
  // Together with the checks above, the outline must reach one or two pixels past the body at the
  // left and right: with the body starting at 22, the edge starts at 20 or 21.
  EXPECT_GE(edge.Left, body.Left - 2) << "a thin outline";
  EXPECT_LE(edge.Right, body.Right + 2);
  // Every body pixel at the glyphs' left edge has an edge-coloured neighbour to its left.
  for (int y = body.Top; y <= body.Bottom; ++y) {
    // Rows where no glyph touches the leftmost body column are passed over. The neighbour gets the
    // wider tolerance of 160 because it may be a blend: (128, 0, 128) is 128 off pure blue.
    if (Near(PixelAt(body.Left, y), {255, 0, 0}, 100)) {
      EXPECT_TRUE(Near(PixelAt(body.Left - 1, y), {0, 0, 255}, 160)) << "row " << y;
    }
  }
}

TEST_F(Text, NormalTypeHasNoOutlineAndEdgeColourChangesPerCall) {
  ChangeFontType(DX_FONTTYPE_NORMAL);
  DrawString(20, 20, "ABC", GetColor(255, 255, 255), GetColor(0, 0, 255));
  EXPECT_EQ(Find({0, 0, 255}, 0, 0, 120, 60).Count, 0);
  EXPECT_GT(Find({255, 255, 255}, 0, 0, 120, 60).Count, 20);

  ChangeFontType(DX_FONTTYPE_EDGE);
  // The two drawings differ only in place and edge colour, so a label cached without regard to the
  // edge colour would show green in the lower band. The bands searched, rows 90 to 139 and 190 to
  // 239, do not overlap.
  DrawString(20, 100, "ABC", GetColor(255, 255, 255), GetColor(0, 255, 0));
  DrawString(20, 200, "ABC", GetColor(255, 255, 255), GetColor(255, 0, 255));
  EXPECT_GT(Find({0, 255, 0}, 0, 90, 120, 140).Count, 20);
  EXPECT_EQ(Find({255, 0, 255}, 0, 90, 120, 140).Count, 0);
  EXPECT_GT(Find({255, 0, 255}, 0, 190, 120, 240).Count, 20) << "the cached label is not reused in the wrong colour";
}

TEST_F(Text, NewlineStartsALineBelow) {
  ChangeFontType(DX_FONTTYPE_NORMAL);
  DrawString(20, 20, "あ\nい", GetColor(255, 255, 255), 0);
  const Region both = Find({255, 255, 255}, 0, 0, 100, 120);
  // Painted over in black, or the second search would find the two-line text again.
  DrawBox(0, 0, 640, 480, 0, 1);
  DrawString(20, 20, "あ", GetColor(255, 255, 255), 0);
  const Region one = Find({255, 255, 255}, 0, 0, 100, 120);
  // The limit is a little under the size of 20 because the two kana do not end on the same row of
  // their lines.
  EXPECT_GE(both.Bottom - one.Bottom, 18) << "the second line is about a font size lower";
  EXPECT_LT(both.Right - one.Right, 8) << "and starts at the same x";
}

TEST_F(Text, FormatStringFormatsAndBreaksLines) {
  ChangeFontType(DX_FONTTYPE_NORMAL);
  DrawFormatString(20, 20, GetColor(255, 255, 255), "%dP\n%s", 1200, "もも");
  const Region formatted = Find({255, 255, 255}, 0, 0, 200, 120);
  DrawBox(0, 0, 640, 480, 0, 1);
  DrawString(20, 20, "1200P\nもも", GetColor(255, 255, 255), 0);
  const Region plain = Find({255, 255, 255}, 0, 0, 200, 120);
  EXPECT_EQ(formatted.Count, plain.Count);
  EXPECT_EQ(formatted.Bottom, plain.Bottom);

  // Far longer than the formatting buffer: cut, but drawn and without a broken character.
  std::string longText;
  // This makes 1800 bytes. Only the return value is checked here; where the cut falls is the next
  // test's subject.
  for (int i = 0; i < 600; ++i) longText += "桃";
  EXPECT_EQ(DrawFormatString(0, 300, GetColor(255, 255, 255), "%s", longText.c_str()), 0);
}

TEST_F(Text, FormattedTextCutAtTheLimitEndsOnAWholeCharacter) {
  ChangeFontType(DX_FONTTYPE_NORMAL);
  const unsigned int white = GetColor(255, 255, 255);
  DrawString(20, 20, "A", white, 0);
  const Region oneLine = Find({255, 255, 255}, 0, 0, 100, 120);
  FillBackBuffer({0, 0, 0});
  DrawString(20, 20, "A\nA", white, 0);
  // Both bottoms belong to the same letter, so its shape cancels out and the exact distance
  // between lines remains.
  const int lineSkip = Find({255, 255, 255}, 0, 0, 100, 120).Bottom - oneLine.Bottom;
  ASSERT_GT(lineSkip, 0);

  // 1020 line breaks, "A", then "桃", whose three bytes straddle the 1023-byte limit of a
  // formatted text. The breaks carry the last line onto the screen.
  const std::string breaks(1020, '\n');
  // With a line distance of 20, y is 200 - 20400 = -20200, and the line after 1020 breaks starts
  // at row 200, inside the rows searched. Breaks and "A" take 1021 bytes, leaving two of the 1023
  // for a character that needs three.
  const int y = 200 - 1020 * lineSkip;
  FillBackBuffer({0, 0, 0});
  EXPECT_EQ(DrawFormatString(20, y, white, "%sA%s", breaks.c_str(), "桃"), 0);
  const Region formatted = Find({255, 255, 255}, 0, 150, 200, 260);
  FillBackBuffer({0, 0, 0});
  DrawString(20, y, (breaks + "A").c_str(), white, 0);
  const Region whole = Find({255, 255, 255}, 0, 150, 200, 260);
  // Two empty regions would also be equal, so the comparison counts only if something was found.
  ASSERT_GT(whole.Count, 0) << "the last line is on the screen";
  EXPECT_EQ(formatted.Right, whole.Right) << "the cut character is left out, not drawn in part";
  EXPECT_EQ(formatted.Count, whole.Count);
}

TEST_F(Text, WidthMeasuresTheLongestLineAndWholeCharacters) {
  const int ab = GetDrawStringWidth("AB", 2);
  const int abcd = GetDrawStringWidth("ABCD", 4);
  EXPECT_GT(ab, 0);
  EXPECT_GT(abcd, ab);
  // The middle line is the widest, so neither the first line, the last nor the sum of all three
  // would give this width.
  EXPECT_EQ(GetDrawStringWidth("AB\nABCD\nA", 10), abcd);
  EXPECT_EQ(GetDrawStringWidth("ABCD", 2), ab) << "only the first bytes count";
  EXPECT_EQ(GetDrawStringWidth("AB", 100), ab) << "a byte count past the end stops at the end";
  const char* peaches = "桃桃";  // three bytes each
  const int one = GetDrawStringWidth(peaches, 3);
  EXPECT_GT(one, 10);
  // Five bytes hold one whole character and two bytes of the next, which add nothing.
  EXPECT_EQ(GetDrawStringWidth(peaches, 5), one) << "half a character is not measured";
  EXPECT_EQ(GetDrawStringWidth(peaches, 0), 0);
  EXPECT_EQ(GetDrawStringWidth(nullptr, 4), 0);
}

TEST_F(Text, SizeChangesTheGlyphs) {
  // Kanji: they are full-width in a face with proportional kana too.
  SetFontSize(20);
  const int at20 = GetDrawStringWidth("桃桃桃", static_cast<int>(std::strlen("桃桃桃")));
  SetFontSize(40);
  const int at40 = GetDrawStringWidth("桃桃桃", static_cast<int>(std::strlen("桃桃桃")));
  // The 4 pixels leave room for rounding of the glyph widths at each size.
  EXPECT_NEAR(at40, 2 * at20, 4);
  EXPECT_NEAR(at20, 60, 6) << "a size 20 kanji is about 20 pixels wide";
}

TEST_F(Text, UnknownFaceAndMissingFontFileFallBackToTheJapaneseFont) {
  const int before = GetDrawStringWidth("桃", 3);
  EXPECT_EQ(EXT_MapFontFileToName("/nonexistent/Arial Unicode.ttf", "Arial", 3, 0, 1.0, 1.0), -1);
  // Choosing a face that was never mapped still reports success; the unchanged width shows that
  // the Japanese font stays in use.
  EXPECT_EQ(ChangeFont("Arial"), 0);
  EXPECT_EQ(GetDrawStringWidth("桃", 3), before);
  ChangeFontType(DX_FONTTYPE_NORMAL);
  DrawString(0, 0, "桃", GetColor(255, 255, 255), 0);
  EXPECT_GT(Find({255, 255, 255}, 0, 0, 40, 40).Count, 10);
}

TEST_F(Text, TextFollowsBlendModeAndBrightness) {
  ChangeFontType(DX_FONTTYPE_NORMAL);
  // Brightness scales each channel, so white text comes out pure red. Its green and blue are 255
  // away from white, which keeps it out of the white search below.
  SetDrawBright(255, 0, 0);
  DrawString(20, 20, "■■", GetColor(255, 255, 255), 0);
  SetDrawBright(255, 255, 255);
  EXPECT_GT(Find({255, 0, 0}, 0, 0, 100, 60).Count, 50);
  EXPECT_EQ(Find({255, 255, 255}, 0, 0, 100, 60).Count, 0);

  SetDrawBlendMode(DX_BLENDMODE_ALPHA, 0);
  DrawString(20, 100, "■■", GetColor(255, 255, 255), 0);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  EXPECT_EQ(Find({255, 255, 255}, 0, 90, 100, 140).Count, 0) << "alpha 0 shows nothing";
}

// The font opens at start-up at the size in force then and is resized at its first use;
// its glyphs are those of the font opened at the size drawn, pixel for pixel.
TEST_F(Text, FontOpenedAtStartUpDrawsAsOneOpenedAtItsSize) {
  auto drawnAfterStartingAt = [this](int startSize) {
    // The fixture has already started the platform, so it is ended first. The size must be set
    // between the end and the new start, because start-up opens the font at the size in force
    // then.
    DxLib_End();
    SetFontSize(startSize);
    EXPECT_EQ(DxLib_Init(), 0);
    ChangeFont("HGP創英角ﾎﾟｯﾌﾟ体");
    SetFontSize(20);
    FillBackBuffer({0, 0, 0});
    ChangeFontType(DX_FONTTYPE_EDGE);
    DrawString(10, 10, "ver.1.3 スコアアタック", GetColor(255, 120, 124), GetColor(255, 255, 255));
    ChangeFontType(DX_FONTTYPE_NORMAL);
    DrawString(10, 50, "桃もも 1234P", GetColor(255, 255, 255), 0);
    std::vector<Rgb> pixels;
    for (int y = 0; y < 90; ++y) {
      // Pixels are stored row by row, 320 to a row, which the failure message relies on to turn an
      // index back into x and y.
      for (int x = 0; x < 320; ++x) pixels.push_back(PixelAt(x, y));
    }
    return pixels;
  };
  // Starting at 12 forces a resize before drawing at 20; starting at 20 needs none and serves as
  // the reference.
  const std::vector<Rgb> resized = drawnAfterStartingAt(12);
  const std::vector<Rgb> opened = drawnAfterStartingAt(20);
  // Two blank pictures would match as well, so the reference must first show enough text.
  ASSERT_GT(std::count_if(opened.begin(), opened.end(), [](const Rgb& p) { return p != Rgb{0, 0, 0}; }), 500)
      << "the text was drawn";
  for (std::size_t i = 0; i < opened.size(); ++i) {
    ASSERT_EQ(resized[i], opened[i]) << "first difference at " << i % 320 << "," << i / 320;
  }
}

}  // namespace
