/*
 * Gives frames slots one Period apart; a late frame still takes its own slot, so lateness carries
 * over to later calls.
 */
#include "platform/sdl/FramePacer.h"

FramePacer::FramePacer(double framesPerSecond)
    : Period(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / framesPerSecond))) {}

void FramePacer::SetSlack(Clock::duration slack) { Slack = slack; }

void FramePacer::Resync() { Started = false; }

FramePacer::Turn FramePacer::Schedule(Clock::time_point now) {
  if (!Started || now - NextSlot > MaxCatchUp()) NextSlot = now;
  Started = true;
  const Clock::time_point slot = NextSlot;
  NextSlot += Period;
  // Fourteen frames in a row may go unshown; the fifteenth is presented.
  const bool present = now - slot < Period || Unshown + 1 >= kMaxUnshownFrames;
  Unshown = present ? 0 : Unshown + 1;
  return Turn{slot - Slack, present};
}
