// Feeds a recorded score-attack game to the input tables, one update at a time, in place
// of the devices: what the replayed game scene reads is exactly what the recorded one
// read. Shared by the proof's playback (PlayReplayGame) and the window's `--replay`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/wire/Replay.h"

class ReplayFeed {
 public:
  // replay must outlive the feed.
  explicit ReplayFeed(const Replay& replay) : Recorded(replay) {}

  // Before the game scene's Initialize: puts the random generator where it stood when the
  // recorded game began.
  void Begin();
  // Before one game-scene update: the next recorded sample. Returns false, feeding an
  // idle pointer, once every sample has been fed.
  bool FeedGameUpdate();
  // Before any other update: the pointer off the screen and no button, so that nothing
  // reacts.
  void FeedIdle();

  std::size_t Fed() const { return Next; }

 private:
  const Replay& Recorded;
  std::size_t Next = 0;
  int32_t LeftPressTime = 0;
};
