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

  // The game has just waited on purpose (a blocking connect, the wait for a start block, a
  // modal box): the next Schedule starts a new schedule from its own time, so that the
  // wait is not raced through afterwards.
  void Resync();

  // What to do with the frame just drawn.
  struct Turn {
    // Wait until then before going on (a time already past: go on at once).
    Clock::time_point ShowAt;
    // False while the game catches up after a late frame: the frame is not presented, so
    // that neither vsync nor the cost of presenting holds the catching up back. Every
    // kMaxUnshownFrames-th frame is presented all the same, so that a machine too slow
    // for the rate still shows the game moving.
    bool Present = true;
  };
  // Books the slot of the frame drawn before now and says when it may go out. Lateness
  // from the game's own work (loading a scene, a machine too busy to run it) is made up,
  // so that two games in a match, each on its own clock, stay as far apart as when they
  // started. Only a frame later than MaxCatchUp (a suspended machine, a window held by
  // its title bar) starts a new schedule without it.
  Turn Schedule(Clock::time_point now);

  Clock::duration MaxCatchUp() const { return Period * kMaxCatchUpFrames; }

 private:
  static constexpr int kMaxCatchUpFrames = 300;
  static constexpr int kMaxUnshownFrames = 15;

  Clock::duration Period;
  Clock::duration Slack{};
  Clock::time_point NextSlot{};
  bool Started = false;
  int Unshown = 0;
};
