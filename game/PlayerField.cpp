/*
 * Applies the rules of one player's field by binding the shared facility objects to it and calling
 * their virtual methods. A purchase and a received block both change the cells first and then
 * start the new kind through StartKind. Delayed effects come back later through RunEffectSweep,
 * which reads the countdowns in Spec. Peaches go through ChangePeaches, and buildings leave with
 * RemoveFacility so that the rates match what still stands.
 */
#include "game/PlayerField.h"

#include "game/FacilityId.h"
#include "game/FacilityList.h"
#include "platform/System.h"

namespace {

FacilityBase* Facility(int id) { return FacilityList::Instance()->CreateFacilityFromId(id); }

}  // namespace

void PlayerField::Clear() {
  PeachNum = 0;
  for (auto& column : Cells) {
    for (FieldCell& cell : column) cell = FieldCell{};
  }
}

void PlayerField::BuyIntoCell(int column, int row, int id) {
  FieldCell& cell = Cells[column][row];
  // The old kind gives back its rate before the new one starts; without this, replacing a
  // PeachForest would leave its 5 PPS behind for good.
  for (int standing = 0; standing < kFacilityKindCount; ++standing) {
    if (!cell.Holds(standing)) continue;
    FacilityBase* old = Facility(standing);
    old->Initialize(this);
    old->RemoveFacility();
    cell.Take(standing);
  }
  cell.Put(id);
  // Widened before negating because ChangePeaches takes 64 bits; the count may go below zero.
  ChangePeaches(-static_cast<int64_t>(Facility(id)->RequiredPeach()));
  StartKind(id);
}

void PlayerField::StartKind(int id) {
  FacilityBase* kind = Facility(id);
  kind->Initialize(this);
  if (kind->IsAttack()) {
    // The attack stays bound to the buyer here, but its SetFacility is not run, so the buyer's own
    // timers are untouched.
    Spec.SendAttackId = id;
  } else {
    kind->SetFacility();
  }
}

void PlayerField::RunEffectSweep() {
  for (int id = 0; id < kFacilityKindCount; ++id) {
    if (Spec.EffectTimer[id] != 0) continue;
    FacilityBase* facility = Facility(id);
    if (!facility) continue;
    // The skipped effect is lost, not postponed: the next Spec.Update takes the countdown from 0
    // to -1.
    if (facility->IsAttack() && Spec.InvincibleTimer > 0) continue;
    facility->Initialize(this);
    facility->Utilize();
  }
}

int32_t PlayerField::DestroyFacility() {
  FieldCell* candidates[kColumns * kRows];
  int count = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      FieldCell& cell = Cells[column][row];
      for (int id = 0; id < kFirstNonProductionId; ++id) {
        if (cell.Holds(id)) {
          candidates[count++] = &cell;
          // One entry per cell keeps the choice even between cells and count within the eight
          // slots of candidates.
          break;
        }
      }
    }
  }
  // Returning here also keeps count - 1 from going negative below.
  if (count == 0) return -1;

  FieldCell& taken = *candidates[GetRand(count - 1)];
  int32_t removed = -1;
  for (int id = 0; id < kFirstNonProductionId; ++id) {
    if (!taken.Holds(id)) continue;
    FacilityBase* facility = Facility(id);
    facility->Initialize(this);
    facility->RemoveFacility();
    taken.Take(id);
    removed = id;
  }
  return removed;
}

void PlayerField::ApplyOpponentValues(const OpponentValues& values) {
  if (IsFacilityId(values.AttackId) && Spec.InvincibleTimer <= 0) {
    FacilityBase* attack = Facility(values.AttackId);
    attack->Initialize(this);
    attack->SetFacility();
  }
  // Outside the invincibility test, because these are the player's own gains from an earlier
  // attack.
  ChangePeaches(values.StolenPeach);
  if (!IsFacilityId(values.TakenId)) return;
  for (auto& column : Cells) {
    for (FieldCell& cell : column) {
      if (!cell.Holds(kSalesPerson)) continue;
      // Clears the flags without RemoveFacility; the SalesPerson has no lasting rate to give back.
      for (int id = 0; id < kFacilityKindCount; ++id) cell.Take(id);
      cell.Put(values.TakenId);
      // The taken building was stripped of its rate on the opponent's field, so its SetFacility
      // has to run again here.
      StartKind(values.TakenId);
      return;
    }
  }
}
