/*
 * Adds to PPS or PPC of the bound field, so Initialize must come first.
 */
#include "game/ProductionFacilities.h"

#include "game/PlayerField.h"

void ProductionFacility::AddRate(ProducedRate rate, int amount) const {
  int32_t& target = rate == ProducedRate::PerTime ? Field->Spec.PPS : Field->Spec.PPC;
  target += amount;
}
