// What the facility shop reads of the game scene that holds it: the player's field (its
// peaches and strike timer decide which slots are enabled), and the scene itself as the
// container the page arrows are placed in. The game scene implements it; the shop knows
// nothing else of the scene.
#pragma once

#include "game/PlayerField.h"
#include "ui/IContainer.h"

class ShopScene : public IContainer {
 public:
  virtual const PlayerField& ShopField() const = 0;
};
