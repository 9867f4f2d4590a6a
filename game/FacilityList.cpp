/*
 * Creates the one object of each facility kind, loads its icon and hands out pointers by id. The
 * objects hold no per-player state beyond the Field pointer, so callers must bind one with
 * Initialize before using it.
 */
#include "game/FacilityList.h"

#include "game/AttackFacilities.h"
#include "game/BoostFacilities.h"
#include "game/ProductionFacilities.h"
#include "platform/Graphics.h"

// The position is the facility id, not the order of the file names: entry 2 is Hiryou's B1.png,
// between A2 and A3.
const char* const FacilityList::FileName[20] = {
    "Graph/A1.png", "Graph/A2.png", "Graph/B1.png", "Graph/A3.png", "Graph/A4.png",
    "Graph/A5.png", "Graph/B2.png", "Graph/B3.png", "Graph/B4.png", "Graph/B5.png",
    "Graph/D1.png", "Graph/C1.png", "Graph/C2.png", "Graph/C3.png", "Graph/C4.png",
    "Graph/C5.png", "Graph/C6.png", "Graph/C7.png", "Graph/D2.png", "Graph/C8.png",
};

FacilityList* FacilityList::Instance() {
  static FacilityList List;
  return &List;
}

// Each key must equal the kind's FacilityId and, for a DelayedAttack, its Id argument: Missile
// starts EffectTimer[11], and the sweep then looks up kind 11 to run Utilize.
FacilityList::FacilityList() {
  FacilityMap[0] = std::make_unique<PeachTree>();
  FacilityMap[1] = std::make_unique<PeachForest>();
  FacilityMap[2] = std::make_unique<Hiryou>();
  FacilityMap[3] = std::make_unique<PeachWoods>();
  FacilityMap[4] = std::make_unique<PeachIsland>();
  FacilityMap[5] = std::make_unique<PeachPlanet>();
  FacilityMap[6] = std::make_unique<Pesticide>();
  FacilityMap[7] = std::make_unique<GreenHouse>();
  FacilityMap[8] = std::make_unique<GenericPeach>();
  FacilityMap[9] = std::make_unique<Rentoujutsu>();
  FacilityMap[10] = std::make_unique<Kakashi>();
  FacilityMap[11] = std::make_unique<Missile>();
  FacilityMap[12] = std::make_unique<Strike>();
  FacilityMap[13] = std::make_unique<Virus>();
  FacilityMap[14] = std::make_unique<Warm>();
  FacilityMap[15] = std::make_unique<Gaityo>();
  FacilityMap[16] = std::make_unique<Spy>();
  FacilityMap[17] = std::make_unique<Thief>();
  FacilityMap[18] = std::make_unique<SuperPesticide>();
  FacilityMap[19] = std::make_unique<SalesPerson>();
  for (auto& [id, facility] : FacilityMap) facility->GraphHandle = LoadGraph(FileName[id], 0);
}

// The map keeps ownership, so callers must not delete the result.
FacilityBase* FacilityList::CreateFacilityFromId(int id) const {
  const auto found = FacilityMap.find(id);
  return found == FacilityMap.end() ? nullptr : found->second.get();
}
