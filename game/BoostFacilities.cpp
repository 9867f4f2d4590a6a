/*
 * Starts the buyer's boosts by adding to countdowns in the bound field's Spec, so a Kakashi bought
 * with 100 frames left runs for 400.
 */
#include "game/BoostFacilities.h"

#include "game/FacilityId.h"
#include "game/PlayerField.h"

namespace {

constexpr int32_t kSuperPesticideGain = 100;

}  // namespace

void Kakashi::SetFacility() { Field->Spec.InvincibleTimer += kEffectDuration; }

void SuperPesticide::SetFacility() {
  Field->Spec.EffectTimer[kSuperPesticide] += kEffectDuration;
  Field->Spec.PPC += kSuperPesticideGain;
}

void SuperPesticide::Utilize() { Field->Spec.PPC -= kSuperPesticideGain; }
