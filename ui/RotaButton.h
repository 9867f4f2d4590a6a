// A button that can be shown turned about its centre (the title's mode buttons swing).
#pragma once

#include "ui/Button.h"

class RotaButton : public Button {
 public:
  // Unrotated: exactly Button::Draw. Rotated: the image turned by Angle radians about the
  // rectangle's centre, without the hover highlight or the disabled dimming.
  void Draw() const;

  float Angle{};
};
