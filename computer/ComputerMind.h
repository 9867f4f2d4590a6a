// What the computer decides in its game, within the human limits of its strength: when it
// clicks the peach, and what it buys, onto which cell and when. It sees what a player
// sees: its own field, its shop and the opponent's count in the panel; never the
// opponent's field.
#pragma once

#include <cstdint>
#include <optional>

#include "computer/ComputerRandom.h"
#include "computer/ComputerStrength.h"
#include "game/FieldSpec.h"
#include "game/PlayerField.h"

// A purchase: the kind dragged from the shop and the cell it is dropped on. Column -1 is
// a drop outside the field, which buys nothing.
struct ComputerPurchase {
  int Id;
  int Column;
  int Row;
};

// What the mind looks at when it looks at the shop.
struct ComputerView {
  const PlayerField& Field;
  const int32_t (&Cooldown)[kFacilityKindCount];  // the shop's cooldown per kind
  int32_t FrameCount;
  int32_t TimeLimit;
  int32_t OpponentPeachNum;  // the count in the opponent panel
};

class ComputerMind {
 public:
  ComputerMind(const ComputerStrength& strength, uint64_t seed);

  // Whether it presses on the peach in this play frame. Not during the count-in or while
  // its hand is on a drag.
  bool ClicksNow(int32_t frameCount);
  // The purchase whose drop falls in this frame, if one does.
  std::optional<ComputerPurchase> DropNow(int32_t frameCount);
  // The shop's step of the frame: reacts to attacks that arrived, and when it is time to
  // look, may press on a kind the shop sells to start a drag.
  void Look(const ComputerView& view);

  const ComputerStrength& Strength() const { return Limits; }

 private:
  std::optional<ComputerPurchase> Decide(const ComputerView& view);
  std::optional<ComputerPurchase> Shield(const ComputerView& view);
  std::optional<ComputerPurchase> Attack(const ComputerView& view);
  std::optional<ComputerPurchase> Boost(const ComputerView& view);
  std::optional<ComputerPurchase> Produce(const ComputerView& view) const;
  // A cell for a kind that stands no building: one without a production building and
  // without a SalesPerson still waiting for its take; else a cell whose building earns
  // little. false when every cell is worth keeping.
  bool UtilityCell(const ComputerView& view, int& column, int& row) const;
  ComputerPurchase Blunder(ComputerPurchase purchase);
  double IncomeOf(int id) const;   // peaches per second a production kind earns it
  double OwnIncome(const PlayerField& field) const;
  int32_t Reaction();
  bool AttackOnItsWay(const ComputerView& view) const;

  const ComputerStrength& Limits;
  ComputerRandom Random;

  double ClickRate = 0;       // this second's clicks per second
  int32_t RateUntil = 0;      // frame at which the next rate is drawn
  double NextClickAt = 0;     // frame of the next press
  int32_t LastPress = -10;

  int32_t NextLook = 0;
  std::optional<ComputerPurchase> Drag;  // the kind in its hand
  int32_t DropFrame = -1;
  int32_t SalesPersonWait = -1;  // until this frame a SalesPerson cell awaits its take

  int32_t ThreatsSeen = 0;    // pending attacks noticed, to react to new ones
  int32_t OpponentBefore = 0; // the opponent's count at the previous look
  int32_t OpponentSince = 0;  // and its frame
  double OpponentRate = 0;    // the opponent's estimated income per second

  double KindIncome[kFacilityKindCount] = {};
};
