// Keeps the game at a set rate of updates per second of wall time. Frames never come
// faster than the rate; a late frame is made up by the next ones, which go out at once
// and skip presenting until the schedule is met again. Pure arithmetic on steady_clock
// time points, so it can be tested without sleeping.
#pragma once

#include <chrono>

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(double framesPerSecond);

  // slack lets a frame go out this much before its slot, so that a vsync of the same rate
  // governs instead of the timer (slots still bound the average rate). Zero without vsync.
  void SetSlack(Clock::duration slack);

  // What to do with the frame just drawn.
  struct Turn {
    // Wait until then before going on (a time already past: go on at once).
    Clock::time_point ShowAt;
    // False while the game catches up after a late frame: the frame is not presented, so
    // that neither vsync nor the cost of presenting holds the catching up back.
    bool Present = true;
  };
  // Books the slot of the frame drawn before now and says when it may go out. A frame
  // later than MaxCatchUp (a blocking wait, a dragged window) is not made up: the
  // schedule restarts from now, so the game never races through a long stall.
  Turn Schedule(Clock::time_point now);

  Clock::duration MaxCatchUp() const { return Period * kMaxCatchUpFrames; }

 private:
  static constexpr int kMaxCatchUpFrames = 15;

  Clock::duration Period;
  Clock::duration Slack{};
  Clock::time_point NextSlot{};
  bool Started = false;
};
