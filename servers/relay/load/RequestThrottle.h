// The rate limit of one kind of request on one connection, with what to do when it bites:
// the first refusal of a second is answered (and logged), the rest are dropped silently,
// and a connection sending far beyond the limit is a flood to be closed.
#pragma once

#include <cstdint>

#include "servers/relay/load/RateLimiter.h"

namespace orv::relay_server {

class RequestThrottle {
 public:
  enum class Verdict { Pass, RefuseAndTell, Refuse, Flood };

  RequestThrottle(int ratePerSecond, int burst, int floodFactor, int64_t nowMs)
      : limiter_(ratePerSecond, burst, nowMs), floodLimit_(floodFactor * ratePerSecond), windowStart_(nowMs) {}

  Verdict Take(int64_t nowMs) {
    if (limiter_.Allow(nowMs)) return Verdict::Pass;
    if (nowMs - windowStart_ >= 1000) {
      windowStart_ = nowMs;
      refusedInWindow_ = 0;
    }
    if (++refusedInWindow_ > floodLimit_) return Verdict::Flood;
    return refusedInWindow_ == 1 ? Verdict::RefuseAndTell : Verdict::Refuse;
  }

 private:
  RateLimiter limiter_;
  int floodLimit_;
  int64_t windowStart_;
  int refusedInWindow_ = 0;
};

}  // namespace orv::relay_server
