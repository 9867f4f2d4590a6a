// What a new room will cost before the load meter can show it. A room's players start
// sending only once they are all in, and the meter sees them only from the next window on,
// so a burst of new rooms is invisible to a load read at the moment they arrive. Admission
// therefore projects: the measured load, plus every room admitted but not yet seen by a
// whole window, priced at what a playing room has cost so far.
#pragma once

#include <cstddef>

namespace orv::relay_server {

class AdmissionProjection {
 public:
  // A room is priced from the meter only once at least this many rooms played through a
  // whole window: with fewer, the loop's own work would dominate the figure.
  static constexpr size_t kTrustRooms = 10;

  // A room's places were all taken: its players start sending now.
  void RoomStarted() { ++startedInWindow_; }
  // A load window closed with this busy share, with `playing` rooms full at its end.
  // Returns true the first time a room's cost becomes known.
  bool WindowClosed(double busyFraction, size_t playing);

  // Share of the core one playing room costs, from the meter; 0 while not yet known. Once
  // known it is kept when the rooms drop below kTrustRooms, so that a burst after a quiet
  // spell is still priced.
  double RoomCost() const { return roomCost_; }
  // Rooms that started after the last closed window began: the measured load does not show
  // them whole yet.
  size_t RecentlyStarted() const { return startedInLastWindow_ + startedInWindow_; }

 private:
  double roomCost_ = 0;
  size_t startedInWindow_ = 0;
  size_t startedInLastWindow_ = 0;
};

}  // namespace orv::relay_server
