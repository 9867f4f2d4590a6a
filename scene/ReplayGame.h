// A recorded score-attack game played again through a game scene of its own, with the
// game's own rules and without drawing: the one way a replay's count is computed, by the
// ranking server's proof and by the tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "net/wire/Replay.h"

struct ReplayGameResult {
  enum Outcome {
    Finished,          // the game ended in the replay's last update
    GameEndedEarly,    // the game ended with updates of the replay left over
    ReplayEndedEarly,  // the updates ran out before the game ended
    OutOfTime,         // the deadline passed first
    NotPlayable,       // a time limit outside 1..kMaxReplayTimeLimit
  };
  Outcome Ending = NotPlayable;
  int32_t FinalCount = 0;  // the count the game ended with (Finished only)
  std::size_t UpdatesRun = 0;
};

inline constexpr int32_t kMaxReplayTimeLimit = 3600;

// Seeds the random generator where the replay says, then feeds each recorded sample to
// the mouse table and updates the scene once, until the scene asks for the result screen.
// The deadline is looked at every few hundred updates. Uses the process-wide game state
// (input tables, ResultPeachNum, the random generator, the facility registry), so it must
// run on the thread that owns them and nothing else may run a game meanwhile; LinkState
// must be LinkClosed. Draws nothing and needs no window; a missing picture or sound is
// not an error. Events recorded for the headless trace meanwhile are dropped.
ReplayGameResult PlayReplayGame(const Replay& replay, std::chrono::steady_clock::time_point deadline);
