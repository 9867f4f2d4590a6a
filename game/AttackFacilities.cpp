/*
 * Applies the attacks to the field that Initialize last bound, which is the victim's. The instant
 * ones lengthen a timer there; the delayed ones start a countdown, then change peaches or
 * buildings from Utilize. Whatever the buyer gains waits in the victim's Spec send fields.
 */
#include "game/AttackFacilities.h"

#include "game/PlayerField.h"

namespace {

constexpr int32_t kGaityoLoss = 200;
constexpr int32_t kThiefLoot = 100;

}  // namespace

void AttackFacility::StartCountdown(int id) const { Field->Spec.EffectTimer[id] = kEffectDuration; }

void Missile::Utilize() {
  Field->DestroyFacility();
  Field->DestroyFacility();
}

// Adds to the timer where StartCountdown overwrites: a second Strike with 120 frames left makes
// 420.
void Strike::SetFacility() { Field->Spec.StrikeTimer += kEffectDuration; }

void Virus::SetFacility() { Field->Spec.VirusTimer += kEffectDuration; }

// Integer division drops the remainder: 1234 peaches lose 246 and 4 lose none.
void Warm::Utilize() { Field->PeachNum -= Field->PeachNum / 5; }

void Gaityo::Utilize() { Field->ChangePeaches(-kGaityoLoss); }

void Spy::Utilize() {
  const int32_t share = Field->PeachNum / 10;
  Field->ChangePeaches(-share);
  Field->Spec.SendStolenPeach = SaturatingSum(Field->Spec.SendStolenPeach, share);
}

void Thief::Utilize() {
  Field->ChangePeaches(-kThiefLoot);
  Field->Spec.SendStolenPeach = SaturatingSum(Field->Spec.SendStolenPeach, kThiefLoot);
}

// DestroyFacility returns -1 on a field without production buildings, which SendTakenId already
// reads as none.
void SalesPerson::Utilize() { Field->Spec.SendTakenId = Field->DestroyFacility(); }
