// Drawing of a text entry: the typed text with the cursor, and while the input method
// converts, its composition in place at the cursor. Drawn with the public text and box
// operations, so it follows the current draw target, blend mode and clip.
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

}  // namespace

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
