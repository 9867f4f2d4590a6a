/*
 * Remembers under one mutex which score each peer key owes a replay for; Expect records it and
 * Take consumes it.
 */
#include "servers/ranking/AwaitedReplays.h"

#include <algorithm>

void AwaitedReplays::Expect(const std::string& peerKey, std::int64_t scoreId, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a new key needs room. Expired entries go first, then the oldest if the map is still full.
  if (waiting_.size() >= maxAddresses_ && waiting_.find(peerKey) == waiting_.end()) {
    std::erase_if(waiting_, [now](const auto& entry) { return now - entry.second.since > kReplayWindow; });
    if (waiting_.size() >= maxAddresses_) {
      waiting_.erase(std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
        return a.second.since < b.second.since;
      }));
    }
  }
  waiting_[peerKey] = Waiting{scoreId, now};
}

bool AwaitedReplays::Take(const std::string& peerKey, std::int64_t& scoreId, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = waiting_.find(peerKey);
  if (found == waiting_.end()) return false;
  const Waiting waiting = found->second;
  // Erased before the age check, so an expired entry goes too.
  waiting_.erase(found);
  if (now - waiting.since > kReplayWindow) return false;
  scoreId = waiting.scoreId;
  return true;
}
