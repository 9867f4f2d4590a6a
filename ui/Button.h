// An image button placed relative to a container's origin.
#pragma once

#include "ui/IContainer.h"

class Button {
 public:
  // Attaches the button to its container, enables it, puts it at Y 0 and clears its
  // image. X, Width and Height are the holder's to set afterwards.
  void Initialize(IContainer* parent);

  // Enabled, cursor inside and the left button held (a press dragged onto the button
  // counts).
  bool IsClicked() const;
  // Enabled, cursor inside and the left button went down in this very frame.
  bool IsClickedOnce() const;
  // Whether the cursor is inside the hit rectangle, enabled or not.
  bool IsHovered() const;

  // Disabled: the image at half brightness. Enabled: the image, brightened by an
  // additive copy while hovered.
  void Draw() const;

  int ScreenX() const;
  int ScreenY() const;

  IContainer* Parent{};
  int X{};
  int Y{};
  int Width{};
  int Height{};
  int GraphHandle{-1};
  bool Enabled{};
};
