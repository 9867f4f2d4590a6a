// The registry of facility kinds: one object of each kind, keyed by id, with its icon.
// Built on first use (it loads images, so only after the platform is running) and kept
// until the program exits.
#pragma once

#include <map>
#include <memory>

#include "game/FacilityBase.h"

class FacilityList {
 public:
  static FacilityList* Instance();

  // The single object of the kind, or null for an id outside 0..19. Creates nothing.
  FacilityBase* CreateFacilityFromId(int id) const;

  // Icon paths indexed by facility id; the shop loads its own copies from these.
  static const char* const FileName[20];

  FacilityList(const FacilityList&) = delete;
  FacilityList& operator=(const FacilityList&) = delete;

 private:
  FacilityList();

  std::map<int, std::unique_ptr<FacilityBase>> FacilityMap;
};
