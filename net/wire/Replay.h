// One recorded score-attack game: what the game scene read of the input in each of its
// updates, where the random generator stood when the game began, and what the game
// claims. The game writes it, orvessa-ranking plays it again with the game's own rules,
// and `orvessa --replay` shows it. Its bytes are described in docs/replay-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pointer and the left button as the game scene saw them in one update.
struct ReplaySample {
  int32_t X = 0;
  int32_t Y = 0;
  bool LeftDown = false;

  bool operator==(const ReplaySample&) const = default;
};

struct Replay {
  uint32_t RulesVersion = 0;
  int32_t TimeLimit = 0;     // play time in seconds
  int32_t ClaimedScore = 0;  // the final count the game ended with
  int32_t Seed = 0;          // the random generator's seed and the draws made before the game
  uint64_t RandomDraws = 0;
  std::string Name;  // the player's name as sent with the score (UTF-8)
  // Whether the left button was already held before the first update (from the click
  // that started the game), so that the first update does not see a fresh press.
  bool LeftHeldBefore = false;
  std::vector<ReplaySample> Updates;

  bool operator==(const Replay&) const = default;
};
