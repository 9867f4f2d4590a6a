#include "servers/relay/master/FairRoomBudget.h"

#include <algorithm>

namespace orv::relay_server {

FairRoomBudget::FairRoomBudget(int roomsPerSecond, int64_t nowMs)
    : roomsPerSecond_(roomsPerSecond), total_(roomsPerSecond, roomsPerSecond, nowMs) {}

bool FairRoomBudget::Allow(const std::string& host, int64_t nowMs) {
  // Addresses quiet for a second are forgotten; the walk is as long as the addresses that
  // asked in that second, which their connections' request limits bound.
  size_t others = 0;
  for (auto it = shares_.begin(); it != shares_.end();) {
    if (nowMs - it->second.lastMs >= 1000) {
      it = shares_.erase(it);
    } else {
      others += it->first != host ? 1 : 0;
      ++it;
    }
  }
  const double rate = roomsPerSecond_ / static_cast<double>(others + 2);
  const double burst = std::max(1.0, rate);
  auto [it, fresh] = shares_.try_emplace(host, Share{burst, nowMs});
  Share& share = it->second;
  if (!fresh) share.allowance = std::min(burst, share.allowance + (nowMs - share.lastMs) * rate / 1000.0);
  share.lastMs = nowMs;
  if (share.allowance < 1.0 || !total_.Allow(nowMs)) return false;
  share.allowance -= 1.0;
  return true;
}

}  // namespace orv::relay_server
