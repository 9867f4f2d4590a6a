/*
 * Feeds the load meter rounds stamped with a made-up microsecond clock, so seconds of load are
 * tested without sleeping. A meter takes a window length and, optionally, a function that reads
 * the thread's running and waiting times; AddRound moves it forward and the fractions are read
 * afterwards. Further tests cover the room limit and the parsing of the kernel's counters, and on
 * Linux one test reads the real counters.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <thread>

#include "tools/relay/LoadMeter.h"

// Rounds of a serving loop given as (work, wait) in microseconds, repeated for a second.
TEST(LoadMeter, BusyFractionIsTheShareOfWorkOverTheLastWindow) {
  struct Case {
    const char* name;
    int64_t workUs, waitUs;
    double expected;
  };
  // The expected share is work / (work + wait): 100 / 1000 = 0.1, and 30000 / 40000 = 0.75. A 500
  // ms window holds 12.5 of the 40 ms rounds, so the result need not be exact and gets a
  // tolerance.
  for (const Case& c : {Case{"idle", 0, 1000, 0.0}, Case{"light", 100, 900, 0.1}, Case{"half", 500, 500, 0.5},
                        Case{"saturated", 2000, 0, 1.0}, Case{"long rounds", 30000, 10000, 0.75}}) {
    LoadMeter meter(500000);
    int64_t now = 1000000;
    while (now < 2000000) {
      // A round is reported with the time at its end, so the clock moves on before the call.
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
  // One second is two windows, after which nothing of the old load may show. An average over the
  // whole run would give (2 * 0.1 + 1 * 0.9) / 3, about 0.37.
  for (const int64_t end = now + 1000000; now < end; now += 1000) meter.AddRound(now, 900);
  EXPECT_NEAR(meter.BusyFraction(), 0.9, 0.02);
}

TEST(LoadMeter, NewRoomsAreTakenOnlyBelowTheLimit) {
  // The limit is a percentage and the load a fraction; a load equal to the limit is refused,
  // except at 100.
  EXPECT_TRUE(TakesNewRooms({0.79, 10}, 80));
  EXPECT_FALSE(TakesNewRooms({0.80, 10}, 80));
  EXPECT_FALSE(TakesNewRooms({0.0, 0}, 0)) << "a limit of 0 drains the server";
  EXPECT_TRUE(TakesNewRooms({0.99, 0}, 100));
  EXPECT_TRUE(TakesNewRooms({1.0, 10}, 100)) << "a limit of 100 takes rooms even when saturated";
}

// Each round works workUs and then waits for input; meanwhile the thread's counters grow by
// runUs on a core and queueUs waiting for one. A second of such rounds, in 500 ms windows.
TEST(LoadMeter, TimeWaitingForACoreCountsAsBusy) {
  struct Case {
    const char* name;
    int64_t workUs, waitUs, runUs, queueUs;
    double busy, waiting;
  };
  // Running and queueing add up: 300 + 400 of 1000 us is 0.7. Queueing inside the work is not
  // counted twice: 600 us of work made of 300 + 300 stays 0.6, not 0.9. 200 + 1500 is capped at
  // 1.0, and with still counters the work share, 250 / 1000, stands.
  for (const Case& c : {
           Case{"a core of its own", 300, 700, 300, 0, 0.3, 0.0},
           Case{"kept from its core between rounds", 300, 700, 300, 400, 0.7, 0.4},
           Case{"kept from its core while working", 600, 400, 300, 300, 0.6, 0.3},
           Case{"saturated by the wait", 200, 800, 200, 1500, 1.0, 1.0},
           Case{"counters that do not move", 250, 750, 0, 0, 0.25, 0.0},
       }) {
    // The totals start well above zero because only their growth between readings may count.
    CoreTime counters{5000000, 7000000};
    LoadMeter meter(500000, [&counters] { return std::optional<CoreTime>(counters); });
    int64_t now = 1000000;
    while (now < 2000000) {
      now += c.waitUs + c.workUs;
      // The counters move before AddRound, which may read them during the call.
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
  // 2000 rounds span 2 s, or four windows; 6 leaves room for a first reading and one at the edge.
  EXPECT_LE(reads, 6) << "the counters are read once a window, not once a round";
}

TEST(ThreadCoreTime, ParsesTheKernelsLineAndNothingElse) {
  struct Case {
    const char* line;
    std::optional<CoreTime> expected;
  };
  // The first two fields are nanoseconds, cut down to whole microseconds: 4498175 becomes 4498 and
  // 8436 becomes 8. A missing field, a minus sign, trailing letters or a number too large for 64
  // bits rejects the line.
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
  // 5 ms of slack, since the loop is timed by a different clock from the counters.
  EXPECT_GE(after->runningUs - before->runningUs, 15000);
  std::optional<CoreTime> fromOtherThread;
  std::thread([&] { fromOtherThread = counters.Read(); }).join();
  ASSERT_TRUE(fromOtherThread.has_value());
  // The new thread has hardly run, so its own counters would be far below this thread's 15 ms or
  // more.
  EXPECT_GE(fromOtherThread->runningUs, after->runningUs);
}
#endif
