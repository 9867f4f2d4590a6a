// Keeps frames from coming faster than a set rate, on average and without bursts.
// Pure arithmetic on steady_clock time points, so it can be tested without sleeping.
#pragma once

#include <chrono>

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(double framesPerSecond);

  // slack lets a frame go out this much before its slot, so that a vsync of the same rate
  // governs instead of the timer (slots still bound the average rate). Zero without vsync.
  void SetSlack(Clock::duration slack);

  // The moment before which the next frame must not be shown.
  Clock::time_point EarliestNextFrame() const;
  // Notes that a frame was shown at now and books the next slot. After a long stall
  // (a blocking wait, a dragged window) the schedule restarts from now instead of letting
  // the missed frames through in a burst.
  void FrameShown(Clock::time_point now);

 private:
  Clock::duration Period;
  Clock::duration Slack{};
  Clock::time_point NextSlot{};
  bool Started = false;
};
