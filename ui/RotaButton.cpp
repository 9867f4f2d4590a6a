/*
 * Draws the plain button at angle zero, otherwise a turned image.
 */
#include "ui/RotaButton.h"

#include "platform/Graphics.h"

void RotaButton::Draw() const {
  if (Angle == 0.0f) {
    Button::Draw();
    return;
  }
  DrawRotaGraph(ScreenX() + Width / 2, ScreenY() + Height / 2, 1.0, Angle, GraphHandle, 1, 0);
}
