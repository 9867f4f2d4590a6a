/*
 * Draws the box, then either the live input or the stored text over it.
 */
#include "ui/TextBox.h"

#include <cstring>

#include "platform/Graphics.h"
#include "platform/Text.h"

void TextBox::Draw() const {
  // The box begins 5 pixels above and left of the text's origin.
  DrawBox(X - 5, Y - 5, X + Width, Y + Height, GetColor(255, 255, 255), 1);
  if (Active) {
    DrawKeyInputString(X, Y, KeyInputHandle);
  } else {
    DrawString(X, Y, Text, GetColor(255, 255, 255), GetColor(0, 0, 0));
  }
}

int TextBox::Length() const { return static_cast<int>(std::strlen(Text)); }
