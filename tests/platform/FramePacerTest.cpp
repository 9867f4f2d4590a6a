// The pace keeper on a simulated clock, alone and inside ScreenFlip: frames are counted
// against simulated time, so a busy machine cannot change the outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/System.h"
#include "platform/sdl/FramePacer.h"
#include "platform/sdl/Internal.h"

namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

struct Counts {
  int Updates = 0;
  int Presented = 0;
};

// A frame loop on simulated time: each frame costs `update`, waits for its turn, then
// costs `present` if it is presented. Once, when the clock first passes stallAt, the
// frame takes `stall` longer: its own work, or a blocking wait that it tells the pacer
// about. Counts the frames done within `span`.
struct SimulatedLoop {
  Clock::duration Update = 1ms;
  Clock::duration Present = 0ms;
  Clock::duration StallAt = 5s;
  Clock::duration Stall = 0ms;
  bool BlockingWait = false;

  Counts Run(FramePacer& pacer, Clock::duration span) const {
    const Clock::time_point start(100s);
    Clock::time_point now = start;
    bool stalled = false;
    Counts counts;
    while (true) {
      now += Update;
      if (!stalled && now - start >= StallAt) {
        now += Stall;
        stalled = true;
        if (BlockingWait) pacer.Resync();
      }
      const FramePacer::Turn turn = pacer.Schedule(now);
      now = std::max(now, turn.ShowAt);
      if (now - start >= span) return counts;
      ++counts.Updates;
      if (turn.Present) {
        now += Present;
        ++counts.Presented;
      }
    }
  }
};

TEST(FramePacer, KeepsSixtyUpdatesASecondOfWallTime) {
  const struct {
    const char* Name;
    SimulatedLoop Loop;
    Clock::duration Slack;
    int Updates;  // in 10 s, give or take one
  } cases[] = {
      {"light frames", {1ms, 0ms}, 0ms, 600},
      {"light frames under vsync slack", {1ms, 0ms}, 4ms, 600},
      {"heavy frames", {10ms, 5ms}, 0ms, 600},
      {"presenting waits a whole vsync", {2ms, 16ms}, 4ms, 600},
      {"a 200 ms stall is made up", {1ms, 0ms, 5s, 200ms}, 0ms, 600},
      {"a stall under vsync is made up", {2ms, 16ms, 5s, 200ms}, 4ms, 600},
      {"a 2 s stall of the game's own work is made up", {1ms, 0ms, 5s, 2000ms}, 0ms, 600},
      // Only what was due before the wait and after it: the 2 s in between are lost,
      // instead of racing through 120 frames at once.
      {"a 2 s blocking wait is not made up", {1ms, 0ms, 5s, 2000ms, true}, 0ms, 480},
      {"a 6 s stall is not made up", {1ms, 0ms, 2s, 6000ms}, 0ms, 240},
      {"frames slower than the rate are not made slower", {25ms, 0ms}, 0ms, 400},
  };
  for (const auto& c : cases) {
    FramePacer pacer(60.0);
    pacer.SetSlack(c.Slack);
    const Counts counts = c.Loop.Run(pacer, 10s);
    EXPECT_NEAR(counts.Updates, c.Updates, 1) << c.Name;
  }
}

TEST(FramePacer, AMachineTooSlowForTheRateStillShowsEveryFifteenthFrame) {
  SimulatedLoop slow{25ms, 5ms};
  FramePacer pacer(60.0);
  const Counts counts = slow.Run(pacer, 10s);
  EXPECT_GE(counts.Presented, counts.Updates / 15);
  EXPECT_LT(counts.Presented, counts.Updates / 2) << "presenting does not hold the game back";
}

// Two games of a match start together (the host's click, the guest's start block) and each
// runs by its own clock. Loading the game scene takes one of them longer, and a busy
// machine holds both back now and then: they must still end together, or the first to end
// closes the link while the other plays on, before its last count has arrived.
TEST(FramePacer, TwoGamesStartedTogetherStayInStep) {
  struct Stall {
    Clock::duration At, Length;
  };
  auto frames = [](const std::vector<Stall>& stalls, Clock::duration span) {
    FramePacer pacer(60.0);
    const Clock::time_point start(100s);
    Clock::time_point now = start;
    size_t next = 0;
    int updates = 0;
    while (true) {
      now += 1ms;
      if (next < stalls.size() && now - start >= stalls[next].At) now += stalls[next++].Length;
      now = std::max(now, pacer.Schedule(now).ShowAt);
      if (now - start >= span) return updates;
      ++updates;
    }
  };
  const int quick = frames({{500ms, 600ms}}, 40s);
  const int slowLoad = frames({{500ms, 1900ms}, {9s, 400ms}, {17s, 700ms}, {25s, 300ms}}, 40s);
  EXPECT_NEAR(quick, 60 * 40, 1);
  EXPECT_NEAR(slowLoad, quick, 1) << "the later one would see the link close inside its match";
}

TEST(FramePacer, CatchingUpSkipsPresentingOnly) {
  SimulatedLoop loop{2ms, 10ms, 5s, 200ms};
  FramePacer pacer(60.0);
  const Counts counts = loop.Run(pacer, 10s);
  EXPECT_NEAR(counts.Updates, 600, 1);
  EXPECT_LT(counts.Presented, counts.Updates) << "frames were made up without presenting them";
  EXPECT_GT(counts.Presented, 600 - 30) << "only while catching up";

  SimulatedLoop steady{2ms, 10ms};
  FramePacer onTime(60.0);
  const Counts all = steady.Run(onTime, 10s);
  EXPECT_EQ(all.Presented, all.Updates) << "a game on schedule presents every frame";
}

TEST(FramePacer, AfterABlockingWaitTheNextFrameWaitsAWholePeriod) {
  FramePacer pacer(60.0);
  Clock::time_point now(100s);
  for (int i = 0; i < 10; ++i) now = std::max(now, pacer.Schedule(now).ShowAt);
  now += 2s;
  pacer.Resync();
  const FramePacer::Turn afterStall = pacer.Schedule(now);
  EXPECT_LE(afterStall.ShowAt, now);
  EXPECT_TRUE(afterStall.Present);
  EXPECT_GE(pacer.Schedule(now).ShowAt - now, 16ms) << "no burst of missed frames";
}

// ScreenFlip of the headless platform with --realtime pacing, on a simulated clock whose
// sleeps move simulated time.
class SimulatedFrameClock : public FrameClock {
 public:
  Clock::time_point Now() override { return Time; }
  void SleepUntil(Clock::time_point when) override { Time = std::max(Time, when); }
  Clock::time_point Time{100s};
};

TEST(RealtimeFlip, AStallInsideTheLoopIsMadeUpUnlessItWasABlockingWait) {
  const struct {
    Clock::duration Stall;
    bool BlockingWait;
    int Flips;
  } cases[] = {{0ms, false, 600}, {150ms, false, 600}, {3s, false, 600}, {3s, true, 420}, {6s, false, 240}};
  for (const auto& c : cases) {
    PlatformConfig config;
    config.Headless = true;
    config.Realtime = true;
    SetPlatformConfig(config);
    ASSERT_EQ(DxLib_Init(), 0);
    SimulatedFrameClock clock;
    SetFrameClock(&clock);
    const Clock::time_point start = clock.Time;
    int flips = 0;
    bool stalled = false;
    while (clock.Time - start < 10s) {
      ASSERT_EQ(ScreenFlip(), 0);
      ++flips;
      clock.Time += 2ms;  // the frame's work
      if (!stalled && clock.Time - start >= 4s) {
        clock.Time += c.Stall;
        stalled = true;
        if (c.BlockingWait) WaitTimer(1);  // how the game's bounded waits sleep
      }
    }
    SetFrameClock(nullptr);
    DxLib_End();
    EXPECT_NEAR(flips, c.Flips, 2) << "stall of " << std::chrono::duration_cast<std::chrono::milliseconds>(c.Stall).count() << " ms"
                                  << (c.BlockingWait ? " waited on purpose" : "");
  }
}

}  // namespace
