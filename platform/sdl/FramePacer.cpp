#include "platform/sdl/FramePacer.h"

FramePacer::FramePacer(double framesPerSecond)
    : Period(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / framesPerSecond))) {}

void FramePacer::SetSlack(Clock::duration slack) { Slack = slack; }

FramePacer::Clock::time_point FramePacer::EarliestNextFrame() const {
  if (!Started) return Clock::time_point::min();
  return NextSlot - Slack;
}

void FramePacer::FrameShown(Clock::time_point now) {
  NextSlot = Started ? NextSlot + Period : now + Period;
  Started = true;
  if (NextSlot < now) NextSlot = now + Period;
}
