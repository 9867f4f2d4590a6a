/*
 * A token bucket for each peer slot: Admit refills the slot's allowance by the time passed, then
 * takes a datagram's commands from it or refuses them as a whole.
 */
#include "servers/relay/io/PeerCommandRate.h"

#include <algorithm>

namespace orv::relay_server {

bool PeerCommandRate::Admit(size_t slot, uint32_t connectId, size_t commands, int64_t nowMs) {
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  Slot& counted = slots_[slot];
  const double rate = limits_.perSecond;
  const double burst = rate * PeerCommandLimits::kBurstSeconds;
  if (counted.connectId != connectId || counted.lastMs == 0) {
    counted = {connectId, nowMs, burst};
  } else if (nowMs > counted.lastMs) {
    // At 1200 a second, 10 ms earn 12 commands; the cap of 6000 keeps an idle peer from saving up
    // more.
    counted.allowance = std::min(burst, counted.allowance + (nowMs - counted.lastMs) * rate / 1000.0);
    counted.lastMs = nowMs;
  }
  if (counted.allowance < static_cast<double>(commands)) return false;
  counted.allowance -= static_cast<double>(commands);
  return true;
}

}  // namespace orv::relay_server
