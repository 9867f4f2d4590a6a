#include "ui/TextBox.h"

#include <cstring>

#include "input/Input.h"
#include "platform/Graphics.h"
#include "platform/Text.h"

#if ORVESSA_ONLINE

TextBox::TextBox() : KeyInputHandle(MakeKeyInput(kMaxBytes, 0, 0, 0)) {}

TextBox::~TextBox() { DeleteKeyInput(KeyInputHandle); }

void TextBox::Update() {
  if (getMouseLeftPressOnce()) {
    const int mouseX = getMouseX();
    const int mouseY = getMouseY();
    if (mouseX >= X && mouseX < X + Width && mouseY >= Y && mouseY < Y + Height) {
      SetActiveKeyInput(KeyInputHandle);
      Active = true;
    } else {
      TakeInputString();
      SetActiveKeyInput(-1);
      Active = false;
    }
  }
  if (CheckKeyInput(KeyInputHandle) == 1) {
    TakeInputString();
    Active = false;
  }
}

void TextBox::TakeInputString() {
  if (GetKeyInputString(Text, sizeof Text, KeyInputHandle) < 0) Text[0] = '\0';
}

#else

// This build has no text entry: the box stays empty and shows as such.
TextBox::TextBox() = default;
TextBox::~TextBox() = default;
void TextBox::Update() {}
void TextBox::TakeInputString() {}

#endif

void TextBox::Draw() const {
  DrawBox(X - 5, Y - 5, X + Width, Y + Height, GetColor(255, 255, 255), 1);
  if (Active) {
    DrawKeyInputString(X, Y, KeyInputHandle);
  } else {
    DrawString(X, Y, Text, GetColor(255, 255, 255), GetColor(0, 0, 0));
  }
}

int TextBox::Length() const { return static_cast<int>(std::strlen(Text)); }
