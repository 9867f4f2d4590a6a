// Text entry through the whole platform: events handled by ProcessMessage, and the entry
// drawn by the software renderer and read back.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/Graphics.h"
#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sdl/FontLocator.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

// Drives text entry from end to end: injected text and SDL events pass through ProcessMessage into
// one active key input, which is drawn over plain grey and judged by the columns where each part's
// colour appears. SetUp gives text, cursor, composition background, underline and input-method
// cursor a colour of their own, so an exact colour search tells them apart. A span starts
// inverted, Left 640 and Right -1, so the first match sets both ends and a search without matches
// leaves Count at 0.
struct Span {
  int Left = 640, Right = -1, Count = 0;
};

class TextEntryDraw : public HeadlessPlatformFixture {
 protected:
  void SetUp() override {
    HeadlessPlatformFixture::SetUp();
    if (FindJapaneseFontFile().empty()) GTEST_SKIP() << "no Japanese font installed";
    ChangeFont("HGP創英角ﾎﾟｯﾌﾟ体");
    SetFontSize(20);
    ChangeFontType(DX_FONTTYPE_EDGE);
    KeyInputColors colors{};
    colors.Text = GetColor(255, 0, 0);
    colors.TextEdge = GetColor(0, 0, 0);
    colors.Cursor = GetColor(0, 255, 0);
    colors.ConvertBackground = GetColor(0, 0, 255);
    colors.Converting = GetColor(255, 255, 255);
    colors.ConvertingEdge = GetColor(0, 0, 0);
    colors.ImeUnderline = GetColor(255, 255, 0);
    colors.ImeCursor = GetColor(0, 255, 255);
    SetKeyInputStringColor(colors);
    SetKeyInputCursorBrinkFlag(0);
    Entry = MakeKeyInput(64, 0, 0, 0);
    // Injected text and key events name no entry, so they reach this one only because it is the
    // active one.
    SetActiveKeyInput(Entry);
  }

  // A failed ASSERT here returns from Send alone; the calling test carries on with its next line.
  static void Send(const SDL_Event& event) {
    SDL_Event copy = event;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    ASSERT_EQ(ProcessMessage(), 0);
  }

  // Columns of row band [top, bottom) holding pixels of the colour.
  static Span Columns(Rgb colour, int top, int bottom) {
    Span span;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < 640; ++x) {
        // The match is exact, so rims blended into the grey do not count and a span can end
        // slightly inside the shape. The position checks allow a couple of pixels for that.
        if (PixelAt(x, y) == colour) {
          span.Left = std::min(span.Left, x);
          span.Right = std::max(span.Right, x);
          ++span.Count;
        }
      }
    }
    return span;
  }

  std::string Typed() const {
    // The longest text typed in these tests is 62 bytes, so it fits with its terminator.
    char text[128];
    GetKeyInputString(text, sizeof(text), Entry);
    return text;
  }

  int Entry = -1;
};

TEST_F(TextEntryDraw, ScriptedTextAndRealKeyEventsArriveThroughProcessMessage) {
  InjectText("もも");
  EXPECT_EQ(Typed(), "") << "injected text waits for the next ProcessMessage";
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(Typed(), "もも");

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  // Only the type and the scancode are filled in; the key symbol stays 0. One Backspace must take
  // away a whole character, here three UTF-8 bytes.
  key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
  Send(key);
  EXPECT_EQ(Typed(), "も");
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  Send(key);
  EXPECT_EQ(CheckKeyInput(Entry), 1);
}

TEST_F(TextEntryDraw, TheCompositionIsDrawnAtTheCursorOnItsOwnBackground) {
  InjectText("ab");
  ASSERT_EQ(ProcessMessage(), 0);
  FillBackBuffer({40, 40, 40});
  DrawKeyInputString(10, 10, Entry);
  const Span typed = Columns({255, 0, 0}, 5, 35);
  const Span cursor = Columns({0, 255, 0}, 5, 35);
  ASSERT_GT(typed.Count, 10) << "the typed text is drawn in its colour";
  ASSERT_GT(cursor.Count, 10) << "the cursor shows while not converting";
  // With the last text column at 30, the cursor may start at 29 or later.
  EXPECT_GT(cursor.Left, typed.Right - 2) << "the cursor stands after the text";
  EXPECT_EQ(Columns({0, 0, 255}, 5, 35).Count, 0) << "no composition yet";

  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  std::strcpy(edit.edit.text, "もも");
  // The input method's cursor stands after the first of the two characters.
  edit.edit.start = 1;
  Send(edit);
  // Without this refill the green cursor of the first drawing would still be there and the count
  // of 0 below would fail.
  FillBackBuffer({40, 40, 40});
  DrawKeyInputString(10, 10, Entry);
  const Span background = Columns({0, 0, 255}, 5, 35);
  const Span underline = Columns({255, 255, 0}, 5, 35);
  ASSERT_GT(background.Count, 50) << "the composition stands on its background";
  EXPECT_GE(background.Left, Columns({255, 0, 0}, 5, 35).Right - 2) << "after the typed text";
  // One character at size 20 is about 20 pixels wide, so more than 25 takes both.
  EXPECT_GT(background.Right - background.Left, 25) << "two characters wide";
  EXPECT_GT(underline.Count, 10);
  EXPECT_GT(Columns({0, 255, 255}, 5, 35).Count, 0) << "the input method's cursor";
  EXPECT_EQ(Columns({0, 255, 0}, 5, 35).Count, 0) << "the text cursor gives way while converting";
  EXPECT_EQ(Typed(), "ab") << "nothing is typed until the input method commits";
}

// In a view narrower than the text, the text scrolls as little as keeps the cursor and the
// composition in view, and back when the cursor goes home.
TEST_F(TextEntryDraw, AViewNarrowerThanTheTextKeepsTheCursorAndTheCompositionInIt) {
  constexpr int kLeft = 10, kRight = 210;
  auto drawInView = [&] {
    // The clip and the width passed to the draw call describe the same strip, x 10 to 209. The
    // full draw area is restored afterwards for the next drawing.
    FillBackBuffer({40, 40, 40});
    SetDrawArea(kLeft, 5, kRight, 35);
    DrawKeyInputStringInWidth(kLeft, 10, kRight - kLeft, Entry);
    SetDrawArea(0, 0, 640, 480);
  };
  InjectText("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  ASSERT_EQ(ProcessMessage(), 0);
  // The text must be over 400 pixels wide, twice the view, or the scrolling checks would prove
  // nothing.
  ASSERT_GT(GetDrawStringWidth(Typed().c_str(), static_cast<int>(Typed().size())), 2 * (kRight - kLeft));
  drawInView();
  const Span cursor = Columns({0, 255, 0}, 5, 35);
  ASSERT_GT(cursor.Count, 10) << "the cursor at the end is in view";
  EXPECT_LT(cursor.Right, kRight);
  EXPECT_GT(cursor.Left, kRight - 20) << "the end of the text is at the view's right edge";

  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  std::strcpy(edit.edit.text, "ももも");
  edit.edit.start = 3;
  Send(edit);
  drawInView();
  const Span background = Columns({0, 0, 255}, 5, 35);
  EXPECT_GT(background.Right - background.Left, 40) << "the whole composition is in view";
  EXPECT_GE(background.Left, kLeft);
  EXPECT_LT(background.Right, kRight);
  EXPECT_GT(Columns({0, 255, 255}, 5, 35).Count, 0) << "with the input method's cursor";

  // An empty editing text ends the composition, so the text cursor is drawn again and Home can
  // move it.
  edit.edit.text[0] = '\0';
  edit.edit.start = 0;
  Send(edit);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_HOME;
  Send(key);
  drawInView();
  const Span home = Columns({0, 255, 0}, 5, 35);
  ASSERT_GT(home.Count, 10);
  EXPECT_LT(home.Left, kLeft + 4) << "the cursor at the start, the text scrolled back";
  EXPECT_GT(Columns({255, 0, 0}, 5, 35).Right, kRight - 10) << "the text fills the view";
  // The whole height is searched here, not just the text's band, to catch spilled pixels on other
  // rows too.
  EXPECT_LT(Columns({255, 0, 0}, 0, 480).Right, kRight) << "and nothing is drawn past it";
}

}  // namespace
