/*
 * Lays a message out once, then draws it over the last shown frame until the player answers. The
 * constructor turns the text into lines and rectangles that both drawing and hit-testing read, so
 * what is clickable is what was painted. RunInGameMessageBox blocks its caller in a loop of its
 * own: repaint, present, then drain the event queue. Events update the pointer and press state in
 * the box, and the next pass draws from them.
 */
#include "platform/sdl/InGameMessageBox.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "base/LineBreaking.h"
#include "base/Utf8.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/Internal.h"

namespace {

constexpr int kBoxWidth = 520;
constexpr int kScreenMargin = 16;
constexpr int kPadding = 16;
constexpr int kCaptionHeight = 34;
constexpr int kLineHeight = 26;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 104;
constexpr int kButtonHeight = 34;
constexpr int kBorder = 3;
constexpr const char* kEllipsis = "…";

// The game's message colours: captions in (255, 120, 124), messages in (235, 40, 45).
unsigned int CaptionColour() { return GetColor(255, 120, 124); }
unsigned int AccentColour() { return GetColor(235, 40, 45); }
unsigned int PaperColour() { return GetColor(255, 248, 231); }
unsigned int InkColour() { return GetColor(90, 58, 49); }
unsigned int White() { return GetColor(255, 255, 255); }

// The length passed is in bytes, not characters, as the text is UTF-8.
int WidthOf(const std::string& text) { return GetDrawStringWidth(text.c_str(), static_cast<int>(text.size())); }

// The longest whole-character prefix of text that fits width once suffix is added.
std::string FitWithSuffix(const std::string& text, int width, const std::string& suffix) {
  // Drops one whole character at a time, measuring with the suffix each time. If nothing fits, the
  // result is the suffix alone, even where that is wider than width.
  size_t end = text.size();
  while (end > 0 && WidthOf(text.substr(0, end) + suffix) > width) end = Utf8PreviousCharStart(text, end);
  return text.substr(0, end) + suffix;
}

// The right and bottom edges are outside: a button 104 wide takes offsets 0 to 103.
bool Inside(const SDL_Rect& rect, SDL_Point point) { return SDL_PointInRect(&point, &rect) == SDL_TRUE; }

void FillRect(const SDL_Rect& rect, unsigned int colour) {
  DrawBox(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, colour, 1);
}

void DrawCentred(const SDL_Rect& rect, const std::string& text, unsigned int colour, unsigned int edge) {
  DrawString(rect.x + (rect.w - WidthOf(text)) / 2, rect.y + (rect.h - kLineHeight) / 2 + 3, text.c_str(), colour,
             edge);
}

// Returns a reference to the one stored pointer, so the same function serves to set the hook and
// to read it.
void (*&FrameHook())() {
  static void (*hook)() = nullptr;
  return hook;
}

}  // namespace

InGameMessageBox::InGameMessageBox(std::string caption, const std::string& text) {
  const int innerWidth = kBoxWidth - 2 * kPadding;
  CaptionText = WidthOf(caption) > innerWidth ? FitWithSuffix(caption, innerWidth, kEllipsis) : std::move(caption);

  // The text column gives up room for the icon and the gap beside it: 520 - 32 = 488 inside the
  // padding, then 488 - 32 - 16 = 440.
  const int textWidth = innerWidth - kIconSize - kPadding;
  // Everything in the box's height except the text: 34 + 48 + 34 + 6 = 122. The three paddings lie
  // above the text, below it and under the button, so a change to the vertical layout below must
  // be matched here.
  const int chrome = kCaptionHeight + 3 * kPadding + kButtonHeight + 2 * kBorder;
  // At least one line is kept however low the window. A logical height of 480, for example, would
  // give (480 - 32 - 122) / 26 = 12 lines.
  const int maxLines = std::max(1, (kLogicalHeight - 2 * kScreenMargin - chrome) / kLineHeight);
  TextLines = BreakLines(text, textWidth, WidthOf);
  if (static_cast<int>(TextLines.size()) > maxLines) {
    TextLines.resize(static_cast<size_t>(maxLines));
    // The last kept line gets the mark even if it fitted, since text after it was dropped; it
    // loses characters only when the mark needs their room.
    TextLines.back() = FitWithSuffix(TextLines.back(), textWidth, kEllipsis);
  }

  // Never lower than the icon beside it: one line gives 32 and a box 154 high, two lines give 52
  // and 174.
  const int textHeight = std::max(kIconSize, static_cast<int>(TextLines.size()) * kLineHeight);
  const int height = chrome + textHeight;
  FrameRect = {(kLogicalWidth - kBoxWidth) / 2, (kLogicalHeight - height) / 2, kBoxWidth, height};
  TextRect = {FrameRect.x + kPadding + kIconSize + kPadding, FrameRect.y + kBorder + kCaptionHeight + kPadding,
              textWidth, textHeight};
  ButtonRect = {FrameRect.x + (kBoxWidth - kButtonWidth) / 2,
                FrameRect.y + height - kBorder - kPadding - kButtonHeight, kButtonWidth, kButtonHeight};
}

void InGameMessageBox::Draw() const {
  // The game may have left a tint or blend mode set, which would colour the box. Only the dimming
  // layer is blended, at 140 of 255; the box itself is opaque.
  SetDrawBright(255, 255, 255);
  SetDrawBlendMode(DX_BLENDMODE_ALPHA, 140);
  DrawBox(0, 0, kLogicalWidth, kLogicalHeight, GetColor(0, 0, 0), 1);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 255);

  FillRect(FrameRect, AccentColour());
  // The border is what remains of the larger accent rectangle once this inset one is painted over
  // it.
  const SDL_Rect paper{FrameRect.x + kBorder, FrameRect.y + kBorder, FrameRect.w - 2 * kBorder,
                       FrameRect.h - 2 * kBorder};
  FillRect(paper, PaperColour());
  const SDL_Rect captionBar{paper.x, paper.y, paper.w, kCaptionHeight};
  FillRect(captionBar, CaptionColour());
  DrawString(captionBar.x + kPadding - kBorder, captionBar.y + (kCaptionHeight - kLineHeight) / 2 + 3,
             CaptionText.c_str(), White(), AccentColour());

  // The error mark: a white cross on the messages' red.
  const SDL_Rect icon{FrameRect.x + kPadding, TextRect.y, kIconSize, kIconSize};
  FillRect(icon, AccentColour());
  DrawCentred(icon, "×", White(), AccentColour());

  for (size_t i = 0; i < TextLines.size(); ++i) {
    DrawString(TextRect.x, TextRect.y + static_cast<int>(i) * kLineHeight + 3, TextLines[i].c_str(), InkColour(),
               PaperColour());
  }

  // Pointer starts at (-1, -1) and moves only with mouse events. Under the cursor the face takes
  // the edge's colour, so the button turns solid.
  const bool hovered = Inside(ButtonRect, Pointer);
  FillRect(ButtonRect, AccentColour());
  const SDL_Rect face{ButtonRect.x + 2, ButtonRect.y + 2, ButtonRect.w - 4, ButtonRect.h - 4};
  FillRect(face, hovered ? AccentColour() : CaptionColour());
  DrawCentred(ButtonRect, "OK", White(), AccentColour());
}

bool InGameMessageBox::Answer(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      Pointer = {event.motion.x, event.motion.y};
      return false;
    case SDL_MOUSEBUTTONDOWN:
      Pointer = {event.button.x, event.button.y};
      // A left press elsewhere clears the flag, so dragging onto the button and releasing there
      // does not count as a click.
      if (event.button.button == SDL_BUTTON_LEFT) PressedOnButton = Inside(ButtonRect, Pointer);
      return false;
    case SDL_MOUSEBUTTONUP: {
      Pointer = {event.button.x, event.button.y};
      if (event.button.button != SDL_BUTTON_LEFT) return false;
      const bool clicked = PressedOnButton && Inside(ButtonRect, Pointer);
      // Cleared on every left release, so each click needs a fresh press on the button.
      PressedOnButton = false;
      return clicked;
    }
    case SDL_KEYDOWN:
      switch (event.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
        case SDLK_ESCAPE:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// Passing nullptr turns the hook off, as the loop calls it only when set.
void SetMessageBoxFrameHook(void (*hook)()) { FrameHook() = hook; }

void RunInGameMessageBox(const char* utf8Caption, const char* utf8Text) {
  // Declared first so that it outlives all the drawing below, including the final clear.
  KeepDrawSettings keep;
  InGameMessageBox box(utf8Caption ? utf8Caption : "", utf8Text ? utf8Text : "");
  SDL_Renderer* renderer = DisplayRenderer();
  // What the frame has drawn so far is held, and the box's own frames are no scene's.
  ForgetRepeatedDraws();
  HoldLastFrame();
  for (bool answered = false; !answered;) {
    SetDrawScreen(DX_SCREEN_BACK);
    SettleBackBuffer();
    // The frame is copied in afresh on every pass; otherwise the dimming would build up towards
    // black. No clip and no blending let it replace the whole previous picture, old box included.
    if (SDL_Texture* shown = ShownFrame()) {
      SDL_SetRenderTarget(renderer, BackBufferTarget());
      SDL_RenderSetClipRect(renderer, nullptr);
      SDL_SetTextureBlendMode(shown, SDL_BLENDMODE_NONE);
      SDL_RenderCopy(renderer, shown, nullptr, nullptr);
      RestoreDrawTarget();
    }
    box.Draw();
    if (void (*hook)() = FrameHook()) hook();
    PresentBackBuffer(false);
    RestoreDrawTarget();
    // Without a 60 Hz vsync to wait on, the loop would spin; the sleep holds it to about 60 passes
    // a second.
    if (!DisplayHasVsyncAt60()) std::this_thread::sleep_for(std::chrono::milliseconds(16));

    SDL_Event event;
    // The queue is drained even after an answer, so presses already waiting behind it do not reach
    // the game.
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) {
        RequestQuit();
        answered = true;
      } else if (IsFullscreenToggle(event)) {
        ToggleDisplayFullscreen();
      } else if (box.Answer(event)) {
        answered = true;
      } else if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONUP || event.type == SDL_KEYUP ||
                 event.type == SDL_WINDOWEVENT) {
        HandleInputEvent(event);
      }
    }
  }
  SetDrawScreen(DX_SCREEN_BACK);
  ClearDrawScreen();
}
