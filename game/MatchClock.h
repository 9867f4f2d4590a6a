// A game's clock, counted in play frames (FrameCount) after the opening iris: the
// four-second count-in, the play time, and the window in which a match sends its blocks.
// The game scene and the computer opponent run their games by the same clock.
#pragma once

#include <cstdint>

// FrameCount of the first play frame, after the count-in.
inline constexpr int32_t kCountInFrames = 240;
// Updates of a game before FrameCount starts counting: the iris opening in steps of 2
// from 0 to 60.
inline constexpr int kOpeningUpdates = 31;

// Whole seconds of play at frameCount (negative during the count-in, truncated toward
// zero).
inline int32_t PlaySecondAt(int32_t frameCount) { return (frameCount - kCountInFrames) / 60; }

// The last frame that sends a match block, the first after the play time: its block
// carries the sender's final count.
inline int32_t LastMatchFrame(int32_t timeLimit) { return kCountInFrames + 60 * timeLimit; }

// The frames in which a match sends one block each: the play time and the first frame
// after it.
inline bool InMatchWindow(int32_t frameCount, int32_t timeLimit) {
  return frameCount >= kCountInFrames && frameCount <= LastMatchFrame(timeLimit);
}
