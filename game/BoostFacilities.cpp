#include "game/BoostFacilities.h"

#include "game/FacilityId.h"
#include "scene/S_Game.h"

namespace {

constexpr int32_t kSuperPesticideGain = 100;

}  // namespace

void Kakashi::SetFacility() { Game->Spec.InvincibleTimer += kEffectDuration; }

void SuperPesticide::SetFacility() {
  Game->Spec.EffectTimer[kSuperPesticide] += kEffectDuration;
  Game->Spec.PPC += kSuperPesticideGain;
}

void SuperPesticide::Utilize() { Game->Spec.PPC -= kSuperPesticideGain; }
