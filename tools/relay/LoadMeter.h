// How loaded a relay process is, measured on itself: the share of wall time its serving
// thread spends working or waiting for a core, rather than waiting for input. It is the
// figure that tells whether one more room still fits. On a shared machine the time the
// thread was runnable but another process held its core counts as busy, so the relay takes
// fewer rooms, as it must to keep their latency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "tools/relay/ThreadCoreTime.h"

// What a game server reports of itself to whoever places new rooms.
struct LoadReport {
  double busyFraction = 0;  // 0 idle .. 1 saturated, over the last window
  size_t rooms = 0;
  // Rooms admitted whose load the last window did not show whole, and what one playing
  // room costs (a share of the core; 0 while unknown).
  size_t unseenRooms = 0;
  double roomCost = 0;

  // The load once every room admitted so far plays.
  double Projected() const { return busyFraction + static_cast<double>(unseenRooms) * roomCost; }
};

class LoadMeter {
 public:
  // The serving thread's running and waiting time so far; nullopt where unknown.
  using CoreTimeSource = std::function<std::optional<CoreTime>()>;

  // Without a source of core time, the load is the serving loop's working share alone.
  explicit LoadMeter(int64_t windowUs = 500000, CoreTimeSource coreTime = {})
      : windowUs_(windowUs), coreTime_(std::move(coreTime)) {}

  // One serving round that ended at nowUs, of which busyUs were spent working; the rest of
  // the time since the previous round ended was waiting. True when it closed a window.
  bool AddRound(int64_t nowUs, int64_t busyUs);
  // The busy share of the last complete window (0 before the first one completes): the
  // larger of the loop's working share and the thread's share running or waiting for a
  // core, which also sees the time it was kept from a core between rounds.
  double BusyFraction() const { return busyFraction_; }
  // The part of the last window the thread spent waiting for a core (0 where unknown).
  double WaitingFraction() const { return waitingFraction_; }

 private:
  std::optional<CoreTime> ReadCoreTime() const;

  int64_t windowUs_;
  CoreTimeSource coreTime_;
  int64_t windowStartUs_ = -1;
  int64_t busyInWindowUs_ = 0;
  std::optional<CoreTime> coreTimeAtStart_;
  double busyFraction_ = 0;
  double waitingFraction_ = 0;
};

// Whether a server with this load takes a new room: its projected load with that room
// stays below maxBusyPercent of busy time. Rooms already open never depend on it, so their
// players are never turned away; a limit of 0 takes no new room at all (a server being
// drained), and 100 takes every room however loaded, even with its thread always working
// or waiting for a core.
inline bool TakesNewRooms(const LoadReport& load, int maxBusyPercent) {
  return maxBusyPercent >= 100 || (load.Projected() + load.roomCost) * 100 < maxBusyPercent;
}
