// The error box drawn in the game window: its layout with the game's font, its picture
// read back from the software renderer, and what answers it.
#include <SDL.h>

#include <string>
#include <vector>

#include "base/LineBreaking.h"
#include "base/Utf8.h"

#include "platform/Graphics.h"
#include "platform/Text.h"
#include "platform/sdl/FontLocator.h"
#include "platform/sdl/InGameMessageBox.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

const std::string kCaption = "通信エラー - オルヴェサ";
const std::string kLostLink =
    "申し訳ございません。通信がタイムアウトしたか、切断されました。リザルト画面に移動します。";

// Edges may touch: the right and bottom sides are compared as exclusive ends, so a box exactly 640
// wide at x 0 still fits the 640x480 screen.
bool Contains(const SDL_Rect& outer, const SDL_Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

class MessageBoxInWindow : public HeadlessPlatformFixture {
 protected:
  void SetUp() override {
    HeadlessPlatformFixture::SetUp();
    // GTEST_SKIP returns from here and the test body is not run, so no test measures or draws
    // Japanese text without a font that has the letters.
    if (FindJapaneseFontFile().empty()) GTEST_SKIP() << "no Japanese font installed";
    ChangeFont("HGP創英角ﾎﾟｯﾌﾟ体");
    // Width measures with whatever font is current, so the width limits checked below hold for
    // this face at size 20.
    SetFontSize(20);
  }

  // The length handed on is in bytes, not characters. Being static, the function can also be
  // passed to BreakLines as its measure.
  static int Width(const std::string& text) { return GetDrawStringWidth(text.c_str(), static_cast<int>(text.size())); }

  // Pixels near colour (each channel within tolerance) inside rect.
  static int CountNear(const SDL_Rect& rect, Rgb colour, int tolerance) {
    int count = 0;
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
      for (int x = rect.x; x < rect.x + rect.w; ++x) count += Near(PixelAt(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
  }
};

TEST_F(MessageBoxInWindow, TextIsWrappedInsideTheBoxAndTheBoxInsideTheWindow) {
  const SDL_Rect screen{0, 0, 640, 480};
  const struct {
    const char* Name;
    std::string Text;
    // True when the text is too long for any box, so that its last line must end in an ellipsis
    // instead of the text's own end.
    bool Cut;
  } cases[] = {
      {"the lost link", kLostLink, false},
      {"the relay's error", "Error! (Code: 1040)", false},
      {"lines of its own", "一行目\n二行目\n\n四行目", false},
      {"a text no window can hold", std::string(3000, 'W'), true},
  };
  for (const auto& c : cases) {
    const InGameMessageBox box(kCaption, c.Text);
    EXPECT_TRUE(Contains(screen, box.Frame())) << c.Name;
    EXPECT_TRUE(Contains(box.Frame(), box.TextArea())) << c.Name;
    EXPECT_TRUE(Contains(box.Frame(), box.OkButton())) << c.Name;
    EXPECT_GE(box.OkButton().y, box.TextArea().y + box.TextArea().h) << c.Name << ": the button is below the text";
    std::string joined;
    for (const std::string& line : box.Lines()) {
      EXPECT_LE(Width(line), box.TextArea().w) << c.Name << ": " << line;
      // The newline is put back only for texts that have their own. "一行目\n二行目\n\n四行目" gives four
      // lines, the third empty, and joins to the text plus one newline at the end. This works only
      // while none of those lines is wrapped.
      joined += line + (c.Text.find('\n') != std::string::npos ? "\n" : "");
    }
    if (c.Cut) {
      // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the last line.
      EXPECT_EQ(box.Lines().back().substr(box.Lines().back().size() - 3), "…") << c.Name;
    } else if (c.Text.find('\n') != std::string::npos) {
      EXPECT_EQ(joined, c.Text + "\n") << c.Name;
    } else {
      // Spaces count here, and a break may drop one, so the relay's error has to fit on a single
      // line to pass.
      EXPECT_EQ(joined, c.Text) << c.Name;
    }
  }
  EXPECT_GT(InGameMessageBox(kCaption, kLostLink).Lines().size(), 1u) << "the design's text needs more than a line";
  EXPECT_EQ(InGameMessageBox(kCaption, kLostLink).Caption(), kCaption);
}

// Every text the game puts in a box, broken at every width the box could have with any
// face: no line starts with closing punctuation or a small kana, none ends with an opening
// bracket, and nothing is lost but the spaces at a break.
TEST_F(MessageBoxInWindow, BoxTextsAreBrokenTheJapaneseWayAtEveryWidth) {
  const std::string texts[] = {kLostLink, "Error! (Code: 1023)", "Error! (Code: 1040)", "Error! (Code: 1041)"};
  auto withoutSpaces = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  for (const std::string& text : texts) {
    // The widths run 60, 63 and so on up to 438, which makes 127 ways of breaking each text.
    for (int width = 60; width <= 440; width += 3) {
      const std::vector<std::string> lines = BreakLines(text, width, Width);
      std::string joined;
      for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // This has to stop the test, because the two checks below look at the first and last
        // character, which an empty line does not have.
        ASSERT_FALSE(line.empty()) << text << " at " << width;
        // The first line is exempt, since its start is the text's own and not the result of a
        // break.
        EXPECT_FALSE(i > 0 && MayNotStartLine(line, 0)) << text << " at " << width << ": " << line;
        // The last line is exempt in the same way. The last character may be several bytes long,
        // so its first byte is looked up by stepping back from the end of the line.
        EXPECT_FALSE(i + 1 < lines.size() && MayNotEndLine(line, Utf8PreviousCharStart(line, line.size())))
            << text << " at " << width << ": " << line;
        EXPECT_LE(Width(line), width) << text << " at " << width << ": " << line;
        joined += line;
      }
      EXPECT_EQ(withoutSpaces(joined), withoutSpaces(text)) << width;
    }
  }
  // The same rule is checked on the lines the box itself lays out, and there must be two or more,
  // or no break would be tested.
  const InGameMessageBox lostLink(kCaption, kLostLink);
  ASSERT_GT(lostLink.Lines().size(), 1u);
  for (const std::string& line : lostLink.Lines()) EXPECT_FALSE(MayNotStartLine(line, 0)) << line;
}

TEST_F(MessageBoxInWindow, PictureShowsCaptionTextAndButtonOverTheDimmedGame) {
  FillBackBuffer({0, 200, 0});
  const InGameMessageBox box(kCaption, kLostLink);
  box.Draw();

  // Green falling from 200 to about 90 means that some 45 percent of the game's brightness is
  // left.
  EXPECT_TRUE(Near(PixelAt(4, 4), {0, 90, 0}, 12)) << "the game shows dimmed around the box";
  const SDL_Rect& frame = box.Frame();
  // The strip is inset by 3 pixels at the left, top and right, so the frame's edge is not counted
  // as caption bar.
  const SDL_Rect caption{frame.x + 3, frame.y + 3, frame.w - 6, 34};
  EXPECT_GT(CountNear(caption, {255, 120, 124}, 8), caption.w * caption.h / 2) << "the caption bar";
  EXPECT_GT(CountNear(caption, {255, 255, 255}, 30), 200) << "the caption's letters";
  // Every line of the message is drawn in ink, as wide as the font says it is.
  for (size_t i = 0; i < box.Lines().size(); ++i) {
    const SDL_Rect line{box.TextArea().x, box.TextArea().y + static_cast<int>(i) * 26, box.TextArea().w, 26};
    const int ink = CountNear(line, {90, 58, 49}, 40);
    // The size is in bytes, and a kana or kanji takes three, so this asks for about ten inked
    // pixels a character: a line of 30 bytes needs more than 100.
    EXPECT_GT(ink, 10 * static_cast<int>(box.Lines()[i].size()) / 3) << "line " << i;
  }
  const SDL_Rect& ok = box.OkButton();
  EXPECT_TRUE(Near(PixelAt(ok.x + 4, ok.y + 4), {255, 120, 124}, 8));
  EXPECT_GT(CountNear(ok, {255, 255, 255}, 30), 30) << "the button's OK";
}

SDL_Event Button(bool down, int x, int y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.x = x;
  event.button.y = y;
  return event;
}

// Only the press is built, because a key answers the box when it goes down, while the mouse needs
// press and release.
SDL_Event Key(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  return event;
}

TEST_F(MessageBoxInWindow, AnsweredByAClickOnOkOrTheUsualKeys) {
  // This box only tells where the button lies. The boxes under test have the same caption and
  // text, so the points are taken to fit them too.
  const InGameMessageBox layout(kCaption, kLostLink);
  const SDL_Rect& ok = layout.OkButton();
  const int inX = ok.x + ok.w / 2, inY = ok.y + ok.h / 2;
  const int outX = ok.x - 5, outY = ok.y - 5;
  const struct {
    const char* Name;
    std::vector<SDL_Event> Events;
    bool Answered;
  } cases[] = {
      {"click on OK", {Button(true, inX, inY), Button(false, inX, inY)}, true},
      {"click beside OK", {Button(true, outX, outY), Button(false, outX, outY)}, false},
      {"pressed beside, released on OK", {Button(true, outX, outY), Button(false, inX, inY)}, false},
      {"pressed on OK, released beside", {Button(true, inX, inY), Button(false, outX, outY)}, false},
      {"press on OK not yet released", {Button(true, inX, inY)}, false},
      {"Return", {Key(SDLK_RETURN)}, true},
      {"Enter", {Key(SDLK_KP_ENTER)}, true},
      {"Space", {Key(SDLK_SPACE)}, true},
      {"Escape", {Key(SDLK_ESCAPE)}, true},
      {"another key", {Key(SDLK_a)}, false},
  };
  for (const auto& c : cases) {
    // Each case gets a new box, so a press left without its release cannot carry over into the
    // next case.
    InGameMessageBox box(kCaption, kLostLink);
    bool answered = false;
    // Answer stands on the left of the || so that every event reaches the box, even after an
    // earlier one has answered it.
    for (const SDL_Event& event : c.Events) answered = box.Answer(event) || answered;
    EXPECT_EQ(answered, c.Answered) << c.Name;
  }
}

}  // namespace
