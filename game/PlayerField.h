// One player's side of a game: the peach count, the eight field cells and the FieldSpec,
// with the rules that change them together: buying into a cell, the delayed-effect
// sweep, losing a building to an attack and applying what the opponent's block carries.
// Facilities are bound to a PlayerField and act on it; it knows nothing of scenes,
// input, sound or the network.
#pragma once

#include <cstdint>

#include "game/FieldCell.h"
#include "game/FieldSpec.h"
#include "game/SaturatingCount.h"

class PlayerField {
 public:
  static constexpr int kColumns = 4;
  static constexpr int kRows = 2;

  // What one block from the opponent carries for this field.
  struct OpponentValues {
    int32_t PeachNum;
    int32_t AttackId;     // an attack to suffer, -1 for none
    int32_t StolenPeach;  // peaches this player took from the opponent
    int32_t TakenId;      // a kind this player's SalesPerson took, -1 for none
  };

  // A new game: no peaches and eight empty cells. The FieldSpec keeps what it holds.
  void Clear();

  // The purchase rule: empties the cell (each kind standing there with its
  // RemoveFacility), stands the kind there, charges its price without checking the
  // balance, and either runs its SetFacility or, for an attack, queues its id to send.
  // The id must be 0..19.
  void BuyIntoCell(int column, int row, int id);

  // Runs Utilize of every kind whose effect countdown reads 0 this frame; an attack's
  // effect is dropped while InvincibleTimer runs.
  void RunEffectSweep();

  // An accepted click on the peach: PeachNum += PPC, saturating.
  void HarvestClick() { ChangePeaches(Spec.PPC); }
  // The per-time income: PeachNum += PPS, saturating.
  void PayIncome() { ChangePeaches(Spec.PPS); }
  // Every change to PeachNum goes through here: it saturates at the 32-bit bounds.
  void ChangePeaches(int64_t change) { PeachNum = SaturatingSum(PeachNum, change); }

  // Whether the shop offers a kind of this price whose cooldown has this many frames
  // left: the player can pay for it and no Strike holds the shop.
  bool ShopSells(int32_t price, int32_t cooldown) const {
    return price <= PeachNum && Spec.StrikeTimer == 0 && cooldown == 0;
  }

  // Removes one randomly chosen production building (kinds 0 to 9) with its
  // RemoveFacility and returns its id; -1, changing nothing, when the field has none.
  int32_t DestroyFacility();

  // Applies a received block: the attack (unless invincible), the stolen peaches and the
  // taken kind, which replaces the first SalesPerson on the field. Ids outside 0..19
  // other than -1 are ignored. The stolen peaches are the only peer value added here,
  // and the sum saturates.
  void ApplyOpponentValues(const OpponentValues& values);

  int32_t PeachNum{};
  FieldCell Cells[kColumns][kRows]{};
  FieldSpec Spec;

 private:
  // Binds a kind that has just been stood in a cell to this field and starts it: an
  // attack's id is queued to send, any other kind runs its SetFacility.
  void StartKind(int id);
};
