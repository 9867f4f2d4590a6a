// Admission near capacity: the load a room will add is priced before the meter can show
// it, so that a burst of new rooms cannot all be taken on a reading from before they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "servers/relay/load/AdmissionProjection.h"
#include "servers/relay/load/LoadMeter.h"

using namespace orv::relay_server;

namespace {

// A load window as the server closes it: rooms that started (all places taken) during it,
// and the busy share and the full rooms at its end.
struct Window {
  size_t started;
  double busy;
  size_t playing;
};

}  // namespace

TEST(AdmissionProjection, PricesTheRoomsTheMeterDoesNotShowYet) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    size_t startedSinceLastWindow;  // in the window still open
    size_t waiting;                 // rooms taken whose players have not all arrived
    double cost, projected;
    bool takesAt65;
  };
  const Case cases[] = {
      {"no rooms yet", {{0, 0.01, 0}, {0, 0.01, 0}}, 0, 0, 0, 0.01, true},
      // Until a room has a price, only the rate of new rooms holds a burst back.
      {"no room priced yet, a burst waiting", {{0, 0.01, 0}, {5, 0.012, 5}}, 0, 500, 0, 0.012, true},
      // 100 rooms start in the first window, whose reading shows them only in part; the
      // second shows them whole, while 100 more start, and 50 start after it closed.
      {"ramp, with rooms not yet visible",
       {{100, 0.05, 100}, {100, 0.15, 200}}, 50, 30, 0.0015, 0.15 + (100 + 50 + 30) * 0.0015, true},
      {"ramp whose rooms in flight reach the limit",
       {{100, 0.05, 100}, {100, 0.15, 200}}, 200, 134, 0.0015, 0.15 + (100 + 200 + 134) * 0.0015, false},
      {"steady state", {{0, 0.6, 600}, {0, 0.6, 600}, {0, 0.6, 600}}, 0, 0, 0.001, 0.6, true},
      {"steady state at the limit", {{0, 0.65, 650}, {0, 0.65, 650}}, 0, 0, 0.001, 0.65, false},
      // Rooms end: the reading falls with them, and the price stays that of a playing room,
      // even once too few play to measure it again.
      {"load falling", {{0, 0.6, 600}, {0, 0.3, 300}}, 0, 0, 0.001, 0.3, true},
      {"load fallen below the rooms that give a price",
       {{0, 0.6, 600}, {0, 0.3, 300}, {0, 0.004, 4}}, 0, 100, 0.001, 0.004 + 100 * 0.001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdmissionProjection projection;
    for (const Window& w : c.windows) {
      for (size_t i = 0; i < w.started; ++i) projection.RoomStarted();
      projection.WindowClosed(w.busy, w.playing);
    }
    for (size_t i = 0; i < c.startedSinceLastWindow; ++i) projection.RoomStarted();
    const LoadReport load{.busyFraction = c.windows.back().busy,
                          .rooms = 0,
                          .unseenRooms = c.waiting + projection.RecentlyStarted(),
                          .roomCost = projection.RoomCost()};
    EXPECT_NEAR(projection.RoomCost(), c.cost, 1e-9);
    EXPECT_NEAR(load.Projected(), c.projected, 1e-9);
    EXPECT_EQ(TakesNewRooms(load, {.maxBusyPercent = 65}), c.takesAt65);
  }
}

TEST(AdmissionProjection, APriceFollowsTheReadingsHalfwayAndIsAnnouncedOnce) {
  AdmissionProjection projection;
  EXPECT_FALSE(projection.WindowClosed(0.05, AdmissionProjection::kTrustRooms - 1)) << "too few rooms to price";
  EXPECT_EQ(projection.RoomCost(), 0);
  EXPECT_TRUE(projection.WindowClosed(0.2, 100));
  EXPECT_NEAR(projection.RoomCost(), 0.002, 1e-12);
  EXPECT_FALSE(projection.WindowClosed(0.1, 100)) << "known already";
  EXPECT_NEAR(projection.RoomCost(), 0.0015, 1e-12);
}

// A server whose rooms cost what the meter says only once their players are in, asked for
// rooms far faster than the meter shows them: every room taken must still fit once all
// play, and the rooms it refuses must not leave it far under its limit either. It starts
// with rooms playing, so that a room has its price when the rush begins; before that, only
// the rate of new rooms holds one back.
TEST(AdmissionProjection, ARushOfRoomsStopsAtTheLimitOnceTheyAllPlay) {
  struct Case {
    const char* name;
    int requestsPerSecond;
    int64_t arrivalMs;  // from the room's admission until its players are all in
  };
  constexpr double kBase = 0.02, kRoomCost = 0.0008;
  constexpr size_t kPlayingAtStart = 100;
  constexpr int kLimitPercent = 65;
  constexpr int64_t kWindowUs = 500000, kRushUs = 2000000, kRushEndUs = 12000000;
  for (const Case& c : {Case{"steady ramp", 100, 300}, Case{"fast ramp, slow players", 400, 1500},
                        Case{"one burst", 1000000, 200}}) {
    SCOPED_TRACE(c.name);
    AdmissionProjection projection;
    std::deque<int64_t> arriving;  // when each room taken and not yet full fills
    size_t full = kPlayingAtStart, taken = kPlayingAtStart;
    double busy = 0, fullTimeInWindow = 0;
    const int64_t stepUs = std::max<int64_t>(1, 1000000 / c.requestsPerSecond);
    int64_t nextRequest = kRushUs;
    for (int64_t us = 0; us < kRushEndUs + 5000000; us += 1000) {
      while (!arriving.empty() && arriving.front() <= us) {
        arriving.pop_front();
        ++full;
        projection.RoomStarted();
      }
      fullTimeInWindow += static_cast<double>(full);
      if (us > 0 && us % kWindowUs == 0) {
        busy = kBase + kRoomCost * fullTimeInWindow / static_cast<double>(kWindowUs / 1000);
        fullTimeInWindow = 0;
        projection.WindowClosed(busy, full);
      }
      for (; nextRequest < us + 1000 && nextRequest < kRushEndUs; nextRequest += stepUs) {
        const LoadReport load{.busyFraction = busy,
                              .rooms = taken,
                              .unseenRooms = arriving.size() + projection.RecentlyStarted(),
                              .roomCost = projection.RoomCost()};
        if (!TakesNewRooms(load, {.maxBusyPercent = kLimitPercent})) continue;
        ++taken;
        arriving.push_back(nextRequest + c.arrivalMs * 1000);
      }
    }
    const double settled = kBase + kRoomCost * static_cast<double>(taken);
    EXPECT_LT(settled, kLimitPercent / 100.0 + kRoomCost) << taken << " rooms taken";
    EXPECT_GT(settled, kLimitPercent / 100.0 - 0.05) << taken << " rooms taken";
  }
}
