// The computer's side of a match: a game of its own by the game's own rules (its own
// PlayerField with its FieldSpec and cells, its own shop cooldowns and clock), run one
// update at a time in the order of the game scene's update, and exchanging one match
// block per frame with the opponent over a link end. Its mind decides the clicks and
// purchases; everything they do goes through the same PlayerField rules as the player's.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "computer/ComputerMind.h"
#include "computer/ComputerStrength.h"
#include "game/PlayerField.h"
#include "net/link/LocalLink.h"

class ComputerGame {
 public:
  ComputerGame(const ComputerStrength& strength, uint64_t seed, int32_t timeLimit);

  // One update: sends this frame's block inside the match window and takes at most one
  // block from end, then the opening, a play frame, or the frames after the play time.
  // Never blocks.
  void Update(LocalLinkEnd& end);
  // Whether its play time and the end pause are over.
  bool Over() const;

  // PeachNum, Cells and Spec as the game scene traces them, with Strength, FrameCount,
  // OpponentPeachNum and AttacksSent.
  void TraceFields(nlohmann::json& out) const;

  PlayerField Field;
  int32_t FrameCount = 0;
  int32_t OpponentPeachNum = 0;                 // from the last block taken
  int32_t Cooldown[kFacilityKindCount] = {};    // frames until the shop sells the kind again
  int32_t AttacksSent[kFacilityKindCount] = {}; // attacks bought, per kind

 private:
  void PlayFrame(bool blockReceived);

  ComputerMind Mind;
  const int32_t TimeLimit;
  int OpeningLeft;
  PlayerField::OpponentValues Received{};
};
