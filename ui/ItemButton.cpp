/*
 * Draws the button, then its price from the shared digit pictures.
 */
#include "ui/ItemButton.h"

#include "platform/Graphics.h"
#include "ui/DigitRow.h"
#include "ui/PriceImages.h"

namespace {

constexpr int kPricePlaces = 5;
constexpr int kPriceDigitWidth = 10;
constexpr int kPriceDigitHeight = 16;

}  // namespace

// Initialize and Draw hide the base versions, which are not virtual, so a call through a Button
// pointer would skip the cooldown reset and the price.
void ItemButton::Initialize(IContainer* parent) {
  Button::Initialize(parent);
  Cooldown = 0;
}

void ItemButton::Draw() const {
  Button::Draw();
  const int x = ScreenX();
  const int y = ScreenY() + Height;
  DrawDigitRow(LayoutDigits(Price, x, kPricePlaces, kPriceDigitWidth), y, kPriceDigitHeight,
               NumGraph);
  DrawGraph(x + kPricePlaces * kPriceDigitWidth, y, PGraph, 1);
}
