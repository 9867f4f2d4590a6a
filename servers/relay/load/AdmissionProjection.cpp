#include "servers/relay/load/AdmissionProjection.h"

namespace orv::relay_server {

bool AdmissionProjection::WindowClosed(double busyFraction, size_t playing) {
  // Rooms that started during the window were seen only for part of it; they count from
  // the next window on.
  const size_t seenWhole = playing > startedInWindow_ ? playing - startedInWindow_ : 0;
  startedInLastWindow_ = startedInWindow_;
  startedInWindow_ = 0;
  if (seenWhole < kTrustRooms) return false;
  const double sample = busyFraction / static_cast<double>(seenWhole);
  const bool first = roomCost_ == 0;
  // Half of each new reading: it follows a change within two or three windows, and one
  // noisy window moves it only halfway.
  roomCost_ = first ? sample : (roomCost_ + sample) / 2;
  return first && roomCost_ > 0;
}

}  // namespace orv::relay_server
