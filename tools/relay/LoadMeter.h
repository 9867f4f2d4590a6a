// How loaded a relay process is, measured on itself: the share of wall time its serving
// loop spends working rather than waiting for input. It is the figure that tells whether
// one more room still fits. Time the process was not given a core counts as busy too, so
// on a shared machine the relay takes fewer rooms, as it must to keep their latency.
#pragma once

#include <cstddef>
#include <cstdint>

// What a game server reports of itself to whoever places new rooms.
struct LoadReport {
  double busyFraction = 0;  // 0 idle .. 1 saturated, over the last window
  size_t rooms = 0;
};

class LoadMeter {
 public:
  explicit LoadMeter(int64_t windowUs = 500000) : windowUs_(windowUs) {}

  // One serving round that ended at nowUs, of which busyUs were spent working; the rest of
  // the time since the previous round ended was waiting.
  void AddRound(int64_t nowUs, int64_t busyUs);
  // The busy share of the last complete window (0 before the first one completes).
  double BusyFraction() const { return busyFraction_; }

 private:
  int64_t windowUs_;
  int64_t windowStartUs_ = -1;
  int64_t busyInWindowUs_ = 0;
  double busyFraction_ = 0;
};

// Whether a server with this load takes a new room: below maxBusyPercent of busy time.
// Rooms already open never depend on it, so their players are never turned away; a limit
// of 0 takes no new room at all (a server being drained).
inline bool TakesNewRooms(const LoadReport& load, int maxBusyPercent) {
  return load.busyFraction * 100 < maxBusyPercent;
}
