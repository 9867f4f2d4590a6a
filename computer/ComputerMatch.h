// Two computer players in a whole match against each other over an in-process link,
// without scenes, drawing or sound: for tests, tuning and benchmarks, as fast as the
// machine allows.
#pragma once

#include <cstdint>

#include "computer/ComputerStrength.h"
#include "game/FieldSpec.h"

struct ComputerMatchResult {
  int32_t PeachNum[2];                        // each side's final count
  int32_t AttacksSent[2][kFacilityKindCount]; // attacks each side bought, per kind
};

// Plays one match: each frame, side 0 updates, then side 1, until both games are over.
// The same seed gives the same match: it seeds both minds and the game's GetRand, which
// the rules draw from when a building is destroyed or taken.
ComputerMatchResult PlayComputerMatch(const ComputerStrength& first, const ComputerStrength& second,
                                      uint64_t seed, int32_t timeLimit);
