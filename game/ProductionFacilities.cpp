#include "game/ProductionFacilities.h"

#include "scene/S_Game.h"

void ProductionFacility::AddRate(ProducedRate rate, int amount) const {
  int32_t& target = rate == ProducedRate::PerTime ? Game->Spec.PPS : Game->Spec.PPC;
  target += amount;
}
