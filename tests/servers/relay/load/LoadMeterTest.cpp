/*
 * Drives the load meter with made-up clocks and counters, so a second of serving takes no real
 * time, and checks the figures that decide whether a server takes new rooms. A test adds rounds by
 * their end time and working time; the meter closes a window every 500 ms and reports from it.
 * Core time and datagram waits reach it through a callback and a histogram that the test owns and
 * changes between rounds, so these have to be updated before the AddRound call they belong to. The
 * last tests cover the source of core time, first its parser and then the real counters of a
 * thread.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <thread>
#include <vector>

#include "servers/relay/load/LoadMeter.h"

using namespace orv::relay_server;

// Rounds of a serving loop given as (work, wait) in microseconds, repeated for a second.
TEST(LoadMeter, BusyFractionIsTheShareOfWorkOverTheLastWindow) {
  struct Case {
    const char* name;
    int64_t workUs, waitUs;
    double expected;
  };
  for (const Case& c : {Case{"idle", 0, 1000, 0.0}, Case{"light", 100, 900, 0.1}, Case{"half", 500, 500, 0.5},
                        Case{"saturated", 2000, 0, 1.0}, Case{"long rounds", 30000, 10000, 0.75}}) {
    LoadMeter meter(500000);
    int64_t now = 1000000;
    while (now < 2000000) {
      // The time passed to AddRound is the end of the round, so the clock moves over both the wait
      // and the work first. Long rounds of 40 ms do not divide a 500 ms window evenly, which the
      // tolerance allows for.
      now += c.waitUs + c.workUs;
      meter.AddRound(now, c.workUs);
    }
    EXPECT_NEAR(meter.BusyFraction(), c.expected, 0.02) << c.name;
  }
}

TEST(LoadMeter, FollowsAChangeOfLoadWithinTwoWindows) {
  LoadMeter meter(500000);
  int64_t now = 0;
  for (; now < 2000000; now += 1000) meter.AddRound(now, 100);
  EXPECT_NEAR(meter.BusyFraction(), 0.1, 0.02);
  // A second holds two windows, so whatever window was open at the change has closed and a later
  // one holds only the new load. The end is fixed once, before the loop moves the clock.
  for (const int64_t end = now + 1000000; now < end; now += 1000) meter.AddRound(now, 900);
  EXPECT_NEAR(meter.BusyFraction(), 0.9, 0.02);
}

// Both limits are inclusive: 0.80 reaches a limit of 80, and 2000 reaches 2000. The extremes are
// special: a busy limit of 100 and a wait limit of 0 each switch that check off, while a busy
// limit of 0 is reached even by an idle server.
TEST(LoadMeter, NewRoomsAreRefusedAtEitherLimit) {
  struct Case {
    const char* name;
    double busy;
    int64_t waitUs;
    AdmissionLimits limits;
    RoomLimit expected;
  };
  for (const Case& c : {
           Case{"below both", 0.79, 1900, {80, 2000}, RoomLimit::None},
           Case{"at the busy limit", 0.80, 0, {80, 2000}, RoomLimit::Busy},
           Case{"at the wait limit", 0.10, 2000, {80, 2000}, RoomLimit::Wait},
           Case{"over both: the busy share is named", 0.90, 9000, {80, 2000}, RoomLimit::Busy},
           Case{"a busy limit of 0 drains the server", 0.0, 0, {0, 2000}, RoomLimit::Busy},
           Case{"a busy limit of 100 takes a saturated server", 1.0, 0, {100, 2000}, RoomLimit::None},
           Case{"a busy limit of 100 leaves the wait limit", 1.0, 3000, {100, 2000}, RoomLimit::Wait},
           Case{"a wait limit of 0 is none", 0.10, 25000, {80, 0}, RoomLimit::None},
       }) {
    const LoadReport load{.busyFraction = c.busy, .rooms = 10, .waitUs = c.waitUs};
    EXPECT_EQ(RoomLimitReached(load, c.limits), c.expected) << c.name;
    EXPECT_EQ(TakesNewRooms(load, c.limits), c.expected == RoomLimit::None) << c.name;
  }
}

// Rounds of a millisecond, each reading a number of datagrams that waited a given time,
// cycling through a pattern for a second of 500 ms windows.
TEST(LoadMeter, WaitIsTheNinetyNinthPercentileOfAWindowsDatagrams) {
  struct Round {
    int datagrams;
    int64_t waitUs;
  };
  struct Case {
    const char* name;
    std::vector<Round> pattern;
    int64_t expectedUs;
  };
  const std::vector<Round> nineQuick(9, Round{30, 250});
  auto withSlow = [&nineQuick](Round slow) {
    std::vector<Round> rounds = nineQuick;
    rounds.push_back(slow);
    return rounds;
  };
  // One slow round of 30 among nine of 30 is 10% of the datagrams and sets the percentile; 2 among
  // 272 are about 0.7% and do not. One datagram a round makes about 500 in a window, which is
  // still too few for a figure.
  for (const Case& c : {
           Case{"every datagram read at once", {{30, 250}}, 300},
           Case{"a slow round in ten", withSlow({30, 6050}), 6100},
           Case{"a slow round of a few datagrams in ten", withSlow({2, 6050}), 300},
           Case{"the queue grows over the rounds", {{30, 500}, {30, 1500}, {30, 2500}, {30, 3500}}, 3600},
           Case{"past the histogram's last bucket", {{30, 90000}}, 25600},
           Case{"too few datagrams to tell", {{1, 9000}}, 0},
       }) {
    WaitHistogram waits;
    LoadMeter meter(500000, {}, &waits);
    int64_t now = 1000000;
    for (size_t round = 0; now < 2000000; ++round) {
      const Round& r = c.pattern[round % c.pattern.size()];
      for (int i = 0; i < r.datagrams; ++i) waits.Add(r.waitUs);
      now += 1000;
      meter.AddRound(now, 100);
    }
    EXPECT_EQ(meter.WaitUs(), c.expectedUs) << c.name;
  }
}

// The wait is taken from one window's datagrams, not from all since the start; otherwise the
// 8000s, half of the total, would still decide it. A wait of exactly 8000 falls in the bucket that
// ends at 8100.
TEST(LoadMeter, AQuietWindowClearsTheWaitOfASlowOne) {
  WaitHistogram waits;
  LoadMeter meter(500000, {}, &waits);
  int64_t now = 0;
  for (; now < 1000000; now += 1000) {
    for (int i = 0; i < 10; ++i) waits.Add(8000);
    meter.AddRound(now, 100);
  }
  EXPECT_EQ(meter.WaitUs(), 8100);
  for (const int64_t end = now + 1000000; now < end; now += 1000) {
    for (int i = 0; i < 10; ++i) waits.Add(150);
    meter.AddRound(now, 100);
  }
  EXPECT_EQ(meter.WaitUs(), 200);
}

// Each round works workUs and then waits for input; meanwhile the thread's counters grow by
// runUs on a core and queueUs waiting for one. A second of such rounds, in 500 ms windows.
TEST(LoadMeter, TimeWaitingForACoreCountsAsBusy) {
  struct Case {
    const char* name;
    int64_t workUs, waitUs, runUs, queueUs;
    double busy, waiting;
  };
  // Busy is the larger of the working share and the growth of both counters together, capped at 1.
  // Running 300 and queueing 400 in a round of 1000 gives 0.7 although the work was only 300; 200
  // and 1500 would give 1.7 and are cut to 1.0.
  for (const Case& c : {
           Case{"a core of its own", 300, 700, 300, 0, 0.3, 0.0},
           Case{"kept from its core between rounds", 300, 700, 300, 400, 0.7, 0.4},
           Case{"kept from its core while working", 600, 400, 300, 300, 0.6, 0.3},
           Case{"saturated by the wait", 200, 800, 200, 1500, 1.0, 1.0},
           Case{"counters that do not move", 250, 750, 0, 0, 0.25, 0.0},
       }) {
    // The counters start at several seconds, as those of a thread that has run for a while would.
    // Only their growth may count, since the totals alone would fill any window.
    CoreTime counters{5000000, 7000000};
    LoadMeter meter(500000, [&counters] { return std::optional<CoreTime>(counters); });
    int64_t now = 1000000;
    while (now < 2000000) {
      now += c.waitUs + c.workUs;
      counters.runningUs += c.runUs;
      counters.waitingUs += c.queueUs;
      meter.AddRound(now, c.workUs);
    }
    EXPECT_NEAR(meter.BusyFraction(), c.busy, 0.02) << c.name;
    EXPECT_NEAR(meter.WaitingFraction(), c.waiting, 0.02) << c.name;
  }
}

TEST(LoadMeter, WithoutCountersTheWorkingShareStands) {
  int reads = 0;
  LoadMeter meter(500000, [&reads] {
    ++reads;
    return std::optional<CoreTime>();
  });
  for (int64_t now = 1000; now <= 2000000; now += 1000) meter.AddRound(now, 400);
  EXPECT_NEAR(meter.BusyFraction(), 0.4, 0.02);
  EXPECT_EQ(meter.WaitingFraction(), 0);
  // Two seconds hold four windows but 2000 rounds, so 6 leaves room for a reading or two at the
  // start.
  EXPECT_LE(reads, 6) << "the counters are read once a window, not once a round";
}

TEST(ThreadCoreTime, ParsesTheKernelsLineAndNothingElse) {
  struct Case {
    const char* line;
    std::optional<CoreTime> expected;
  };
  // The kernel's figures are in nanoseconds and are cut down to whole microseconds, so 8436
  // becomes 8. The third field does not appear in the result.
  for (const Case& c : {
           Case{"4498175 8436 2\n", CoreTime{4498, 8}},
           Case{"123456789012 5000 77", CoreTime{123456789, 5}},
           Case{"0 0 0\n", CoreTime{0, 0}},
           Case{"", std::nullopt},
           Case{"4498175\n", std::nullopt},
           Case{"-5 10 1\n", std::nullopt},
           Case{"12x 10 1\n", std::nullopt},
           Case{"99999999999999999999999 1 1\n", std::nullopt},
       }) {
    const std::optional<CoreTime> parsed = ParseSchedStat(c.line);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->runningUs, c.expected->runningUs) << c.line;
    EXPECT_EQ(parsed->waitingUs, c.expected->waitingUs) << c.line;
  }
}

#ifdef __linux__
// The real counters of this thread: running grows with work done, and a reading is of the
// thread that opened them, not of whichever thread reads later.
TEST(ThreadCoreTime, CountsTheThreadsOwnWork) {
  ThreadCoreTime counters;
  const std::optional<CoreTime> before = counters.Read();
  if (!before) GTEST_SKIP() << "this kernel does not count per-thread core time";
  // 20 ms of this thread's own CPU time, however long the machine makes that take.
  timespec start{}, now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  do {
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000 < 20000);
  const std::optional<CoreTime> after = counters.Read();
  ASSERT_TRUE(after.has_value());
  // The 5 ms below the 20 ms spent leave room for counters that lag behind the clock.
  EXPECT_GE(after->runningUs - before->runningUs, 15000);
  std::optional<CoreTime> fromOtherThread;
  std::thread([&] { fromOtherThread = counters.Read(); }).join();
  ASSERT_TRUE(fromOtherThread.has_value());
  // The helper thread has barely run, so a reading of its own counters would fall far below this
  // thread's figure.
  EXPECT_GE(fromOtherThread->runningUs, after->runningUs);
}
#endif
