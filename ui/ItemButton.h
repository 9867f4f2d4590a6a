// A shop slot: a button with its price written underneath.
#pragma once

#include "ui/Button.h"

class ItemButton : public Button {
 public:
  // Button::Initialize, and the slot starts without a cooldown.
  void Initialize(IContainer* parent);

  // The button, then the price right-aligned in five 10-pixel digit places below its left
  // edge, then the unit picture at 50 pixels.
  void Draw() const;

  int Price{};
  int Cooldown{};  // frames until the slot may be sold again
};
