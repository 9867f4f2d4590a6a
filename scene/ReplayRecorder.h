// Records a score-attack game as the game scene plays it: where the random generator
// stood when the game began and, in every update, the pointer and the left button as the
// update reads them. Reads the input tables only; the game runs exactly as without it.
#pragma once

#include <cstdint>

#include "net/wire/Replay.h"

class ReplayRecorder {
 public:
  // A new game of timeLimit seconds; call before the game draws any random number.
  void Begin(int32_t timeLimit);
  // At the top of each update, before anything reads the input.
  void Capture();
  // The finished game with its final count; the recorder is empty afterwards.
  Replay Finish(int32_t finalCount);

 private:
  Replay Recording;
};
