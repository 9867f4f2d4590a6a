#include "ui/TextBox.h"

#include "input/Input.h"
#include "platform/Text.h"

// The box's typing in the build with online play: a platform text input, made with the box.
// The build without online play links TextBoxEntryOffline.cpp instead.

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
