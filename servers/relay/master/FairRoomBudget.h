// The new rooms a second a server opens, shared out between the addresses asking, so that
// one address churning rooms cannot spend what the others need.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "servers/relay/load/RateLimiter.h"

namespace orv::relay_server {

class FairRoomBudget {
 public:
  FairRoomBudget(int roomsPerSecond, int64_t nowMs);

  // True when host may open a room at nowMs, and counts it: the server's budget holds one,
  // and host stays within its share, the budget split evenly between the addresses that
  // asked for rooms in the last second and one more, so that a newcomer always finds room.
  bool Allow(const std::string& host, int64_t nowMs);

 private:
  struct Share {
    double allowance = 0;  // rooms host may still open now
    int64_t lastMs = 0;
  };

  const double roomsPerSecond_;
  RateLimiter total_;
  std::unordered_map<std::string, Share> shares_;
};

}  // namespace orv::relay_server
