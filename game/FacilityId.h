// Facility kind ids: shop slots, field cell flags, match block values and effect
// countdowns all name a kind by these numbers.
#pragma once

enum FacilityId {
  kPeachTree = 0,
  kPeachForest = 1,
  kHiryou = 2,
  kPeachWoods = 3,
  kPeachIsland = 4,
  kPeachPlanet = 5,
  kPesticide = 6,
  kGreenHouse = 7,
  kGenericPeach = 8,
  kRentoujutsu = 9,
  kKakashi = 10,
  kMissile = 11,
  kStrike = 12,
  kVirus = 13,
  kWarm = 14,
  kGaityo = 15,
  kSpy = 16,
  kThief = 17,
  kSuperPesticide = 18,
  kSalesPerson = 19,
};

// Kinds below this id are production buildings: the ones attacks destroy or take.
inline constexpr int kFirstNonProductionId = kKakashi;
// Kinds from this id on cannot be bought again while their shop cooldown runs.
inline constexpr int kFirstCooldownId = kKakashi;

inline bool IsFacilityId(int id) { return id >= 0 && id < 20; }
