#include <gtest/gtest.h>

#include "tools/relay/LoadMeter.h"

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
  for (const int64_t end = now + 1000000; now < end; now += 1000) meter.AddRound(now, 900);
  EXPECT_NEAR(meter.BusyFraction(), 0.9, 0.02);
}

TEST(LoadMeter, NewRoomsAreTakenOnlyBelowTheLimit) {
  EXPECT_TRUE(TakesNewRooms({0.79, 10}, 80));
  EXPECT_FALSE(TakesNewRooms({0.80, 10}, 80));
  EXPECT_FALSE(TakesNewRooms({0.0, 0}, 0)) << "a limit of 0 drains the server";
  EXPECT_TRUE(TakesNewRooms({0.99, 0}, 100));
}
