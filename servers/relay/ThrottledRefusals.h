// Refusals that a flood repeats thousands of times a second, logged at most once a second
// each kind, every line saying how many were left out since the one before.
#pragma once

#include <cstdint>

namespace orv::relay_server {

class ThrottledRefusals {
 public:
  // True when a line may be written at nowMs; Unlogged() then says how many refusals were
  // left out before this one. False counts this one among them.
  bool Due(int64_t nowMs) {
    if (logged_ && nowMs - lastMs_ < 1000) {
      ++pending_;
      return false;
    }
    unlogged_ = pending_;
    pending_ = 0;
    lastMs_ = nowMs;
    logged_ = true;
    return true;
  }
  int Unlogged() const { return unlogged_; }

 private:
  bool logged_ = false;
  int64_t lastMs_ = 0;
  int pending_ = 0;
  int unlogged_ = 0;
};

}  // namespace orv::relay_server
