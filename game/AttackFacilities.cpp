#include "game/AttackFacilities.h"

#include "scene/S_Game.h"

namespace {

constexpr int32_t kGaityoLoss = 200;
constexpr int32_t kThiefLoot = 100;

}  // namespace

void AttackFacility::StartCountdown(int id) const { Game->Spec.EffectTimer[id] = kEffectDuration; }

void Missile::Utilize() {
  Game->DestroyFacility();
  Game->DestroyFacility();
}

void Strike::SetFacility() { Game->Spec.StrikeTimer += kEffectDuration; }

void Virus::SetFacility() { Game->Spec.VirusTimer += kEffectDuration; }

void Warm::Utilize() { Game->PeachNum -= Game->PeachNum / 5; }

void Gaityo::Utilize() { Game->PeachNum -= kGaityoLoss; }

void Spy::Utilize() {
  const int32_t share = Game->PeachNum / 10;
  Game->PeachNum -= share;
  Game->Spec.SendStolenPeach += share;
}

void Thief::Utilize() {
  Game->PeachNum -= kThiefLoot;
  Game->Spec.SendStolenPeach += kThiefLoot;
}

void SalesPerson::Utilize() { Game->Spec.SendTakenId = Game->DestroyFacility(); }
