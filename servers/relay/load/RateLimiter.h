// Token bucket: refills at ratePerSecond up to burst. Used for the events a player raises,
// the other requests of a connection and the rooms a server opens.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orv::relay_server {

class RateLimiter {
 public:
  RateLimiter(int ratePerSecond, int burst, int64_t nowMs)
      : rate_(ratePerSecond), burst_(burst), tokens_(burst * 1000LL), lastMs_(nowMs) {}

  // True if one more event may pass now (and counts it).
  bool Allow(int64_t nowMs) {
    if (nowMs > lastMs_) {
      tokens_ = std::min<int64_t>(burst_ * 1000LL, tokens_ + (nowMs - lastMs_) * rate_);
      lastMs_ = nowMs;
    }
    if (tokens_ < 1000) return false;
    tokens_ -= 1000;
    return true;
  }

 private:
  int64_t rate_;
  int64_t burst_;
  int64_t tokens_;  // thousandths of an event
  int64_t lastMs_;
};

}  // namespace orv::relay_server
