/*
 * Adds a button's offset to its container's origin and uses that one position for both hit tests
 * and drawing. Parent is dereferenced for each of these, so Initialize has to run first.
 */
#include "ui/Button.h"

#include "input/Input.h"
#include "platform/Graphics.h"

void Button::Initialize(IContainer* parent) {
  Enabled = true;
  Parent = parent;
  Y = 0;
  GraphHandle = -1;
}

int Button::ScreenX() const { return Parent->GetX() + X; }
int Button::ScreenY() const { return Parent->GetY() + Y; }

bool Button::IsHovered() const { return checkMouseSquare2(ScreenX(), ScreenY(), Width, Height); }

bool Button::IsClicked() const { return Enabled && IsHovered() && getMouseLeftPress(); }

bool Button::IsClickedOnce() const { return Enabled && IsHovered() && getMouseLeftPressOnce(); }

void Button::Draw() const {
  const int x = ScreenX();
  const int y = ScreenY();
  if (!Enabled) {
    SetDrawBright(128, 128, 128);
    if (GraphHandle != -1) DrawGraph(x, y, GraphHandle, 1);
    // Brightness and blend mode are drawing state that outlasts the call, so both are put back to
    // neutral before returning.
    SetDrawBright(255, 255, 255);
    return;
  }
  if (GraphHandle != -1) DrawGraph(x, y, GraphHandle, 1);
  if (IsHovered()) SetDrawBlendMode(DX_BLENDMODE_ADD, 128);
  if (GraphHandle != -1) DrawGraph(x, y, GraphHandle, 1);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}
