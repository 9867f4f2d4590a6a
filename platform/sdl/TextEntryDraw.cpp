// Drawing of a text entry: the typed text with the cursor, and while the input method
// converts, its composition in place at the cursor. Drawn with the public text and box
// operations, so it follows the current draw target, blend mode and clip.
#include <algorithm>
#include <string>

#include "base/Utf8.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "platform/sdl/TextEntry.h"

namespace {

// The game draws its entries in the default font at size 20.
constexpr int kLineHeight = 20;
constexpr int kCursorWidth = 2;

int Width(const std::string& text) {
  return text.empty() ? 0 : GetDrawStringWidth(text.c_str(), static_cast<int>(text.size()));
}

// Byte offset of the character-th character of UTF-8 text (its end if shorter).
size_t CharOffset(const std::string& text, int character) {
  size_t at = 0;
  for (int i = 0; i < character && at < text.size(); ++i) {
    at = Utf8NextCharStart(text, at);
  }
  return at;
}

// Where the caret and the composition lie, from the text's left edge.
struct CaretSpan {
  int Left = 0;      // the cursor, where the composition starts
  int Right = 0;     // the end of the composition and the cursor's width
  int ImeCursor = 0;  // the input method's own cursor inside the composition
};

CaretSpan SpanOf(const KeyInputEntry& entry) {
  CaretSpan span;
  span.Left = Width(entry.Text.substr(0, entry.Cursor));
  span.Right = span.Left + Width(entry.Composition) + kCursorWidth;
  span.ImeCursor =
      span.Left + Width(entry.Composition.substr(0, CharOffset(entry.Composition, entry.CompositionCursor)));
  return span;
}

// How far the text is scrolled left in a view `width` pixels wide: as little as keeps the
// caret and the composition in view, and no further than the text needs.
int ScrollFor(const KeyInputEntry& entry, int width, int scroll) {
  const CaretSpan span = SpanOf(entry);
  const int textWidth = Width(entry.Text) + (span.Right - span.Left);
  if (span.Right - span.Left > width) {
    // A composition wider than the view: its own cursor is what the player follows.
    scroll = span.ImeCursor + kCursorWidth - width / 2;
  } else if (span.Right - scroll > width) {
    scroll = span.Right - width;
  } else if (span.Left < scroll) {
    scroll = span.Left;
  }
  return std::clamp(scroll, 0, std::max(0, textWidth - width));
}

}  // namespace

int DrawKeyInputStringInWidth(int x, int y, int width, int handle) {
  KeyInputEntry* entry = FindKeyInput(handle);
  if (entry == nullptr || width <= 0) return -1;
  entry->Scroll = ScrollFor(*entry, width, entry->Scroll);
  return DrawKeyInputString(x - entry->Scroll, y, handle);
}

int DrawKeyInputString(int x, int y, int handle) {
  const KeyInputEntry* entry = FindKeyInput(handle);
  if (entry == nullptr) return -1;
  const KeyInputColors& colors = KeyInputStringColors();
  const std::string before = entry->Text.substr(0, entry->Cursor);
  const std::string after = entry->Text.substr(entry->Cursor);

  if (!before.empty()) DrawString(x, y, before.c_str(), colors.Text, colors.TextEdge);
  int cursorX = x + Width(before);

  int compositionWidth = 0;
  if (!entry->Composition.empty()) {
    compositionWidth = Width(entry->Composition);
    DrawBox(cursorX, y, cursorX + compositionWidth, y + kLineHeight, colors.ConvertBackground, 1);
    DrawString(cursorX, y, entry->Composition.c_str(), colors.Converting, colors.ConvertingEdge);
    DrawBox(cursorX, y + kLineHeight - 1, cursorX + compositionWidth, y + kLineHeight,
            colors.ImeUnderline, 1);
    const std::string converted =
        entry->Composition.substr(0, CharOffset(entry->Composition, entry->CompositionCursor));
    const int imeCursorX = cursorX + Width(converted);
    DrawBox(imeCursorX, y, imeCursorX + kCursorWidth, y + kLineHeight, colors.ImeCursor, 1);
  } else if (ActiveKeyInputHandle() == handle && entry->Status == 0 && KeyInputCursorVisible()) {
    DrawBox(cursorX, y, cursorX + kCursorWidth, y + kLineHeight, colors.Cursor, 1);
  }

  if (!after.empty()) {
    DrawString(cursorX + compositionWidth, y, after.c_str(), colors.Text, colors.TextEdge);
  }
  return 0;
}

// SDL does not tell which mode the input method is in, so there is nothing to show.
int DrawKeyInputModeString(int, int) { return 0; }
