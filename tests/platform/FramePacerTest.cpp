// The pace keeper, on a simulated clock: a frame is shown as soon as it may be.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/sdl/FramePacer.h"

namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// Shows frames as early as the pacer allows, each taking `work` to draw, and counts
// how many were shown within `span`.
int FramesShownWithin(FramePacer& pacer, Clock::time_point start, Clock::duration span, Clock::duration work) {
  Clock::time_point now = start;
  int shown = 0;
  while (true) {
    now = std::max(now + work, pacer.EarliestNextFrame());
    if (now - start >= span) return shown;
    pacer.FrameShown(now);
    ++shown;
  }
}

TEST(FramePacer, NeverMoreThanSixtyFramesASecond) {
  for (const auto slack : {Clock::duration(0ms), Clock::duration(4ms)}) {
    for (const auto work : {Clock::duration(0ms), Clock::duration(1ms), Clock::duration(10ms)}) {
      FramePacer pacer(60.0);
      pacer.SetSlack(slack);
      const int shown = FramesShownWithin(pacer, Clock::time_point(100s), 10s, work);
      EXPECT_LE(shown, 601) << "slack " << slack.count() << " work " << work.count();
      EXPECT_GE(shown, 599);
    }
  }
}

TEST(FramePacer, SlowFramesAreNotMadeSlower) {
  FramePacer pacer(60.0);
  EXPECT_EQ(FramesShownWithin(pacer, Clock::time_point(100s), 1s, 25ms), 39);
}

TEST(FramePacer, AStallDoesNotReleaseABurst) {
  FramePacer pacer(60.0);
  Clock::time_point now(100s);
  for (int i = 0; i < 10; ++i) {
    now = std::max(now, pacer.EarliestNextFrame());
    pacer.FrameShown(now);
  }
  now += 2s;  // a blocking wait
  pacer.FrameShown(now);
  EXPECT_GE(pacer.EarliestNextFrame() - now, 16ms) << "the next frame still waits a whole period";
}

TEST(FramePacer, FirstFrameGoesAtOnce) {
  FramePacer pacer(60.0);
  EXPECT_LE(pacer.EarliestNextFrame(), Clock::now());
}

}  // namespace
