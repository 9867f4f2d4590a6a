#include "ui/TextBox.h"

#include <cstring>

#include "platform/Graphics.h"
#include "platform/Text.h"

namespace {

// The white box reaches this far left and up beyond the click area.
constexpr int kMargin = 5;

}  // namespace

void TextBox::Draw() const {
  DrawBox(X - kMargin, Y - kMargin, X + Width, Y + Height, GetColor(255, 255, 255), 1);
  // A name may be wider than the box (64 bytes is about 40 letters): it stays inside,
  // scrolled while typing so that the cursor and the composition can be seen.
  SetDrawArea(X - kMargin, Y - kMargin, X + Width, Y + Height);
  if (Active) {
    DrawKeyInputStringInWidth(X, Y, Width, KeyInputHandle);
  } else {
    DrawString(X, Y, Text, GetColor(255, 255, 255), GetColor(0, 0, 0));
  }
  SetDrawArea(0, 0, 640, 480);
}

int TextBox::Length() const { return static_cast<int>(std::strlen(Text)); }
