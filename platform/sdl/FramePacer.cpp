#include "platform/sdl/FramePacer.h"

FramePacer::FramePacer(double framesPerSecond)
    : Period(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / framesPerSecond))) {}

void FramePacer::SetSlack(Clock::duration slack) { Slack = slack; }

FramePacer::Turn FramePacer::Schedule(Clock::time_point now) {
  if (!Started || now - NextSlot > MaxCatchUp()) NextSlot = now;
  Started = true;
  const Clock::time_point slot = NextSlot;
  NextSlot += Period;
  return Turn{slot - Slack, now - slot < Period};
}
