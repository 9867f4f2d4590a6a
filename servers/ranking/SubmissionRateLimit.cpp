#include "servers/ranking/SubmissionRateLimit.h"

#include <algorithm>
#include <cmath>

SubmissionRateLimit::SubmissionRateLimit(std::size_t perMinute, std::size_t maxTrackedAddresses)
    : capacity_(static_cast<double>(perMinute)),
      perSecond_(static_cast<double>(perMinute) / 60.0),
      maxTracked_(maxTrackedAddresses) {}

double SubmissionRateLimit::Refilled(const Bucket& bucket, Clock::time_point now) const {
  double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
  return std::min(capacity_, bucket.tokens + std::max(0.0, elapsed) * perSecond_);
}

// A full bucket says nothing a fresh one would not: dropping it frees the
// table without giving anyone more allowance.
void SubmissionRateLimit::ForgetFullBuckets(Clock::time_point now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    it = Refilled(it->second, now) >= capacity_ ? buckets_.erase(it) : std::next(it);
  }
}

long SubmissionRateLimit::Take(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = buckets_.find(key);
  if (found == buckets_.end()) {
    // A sweep walks the whole table; one a second bounds what a flood of
    // new addresses can make it cost.
    if (buckets_.size() >= maxTracked_ && now - lastSweep_ >= std::chrono::seconds(1)) {
      ForgetFullBuckets(now);
      lastSweep_ = now;
    }
    if (buckets_.size() >= maxTracked_) {
      return static_cast<long>(std::ceil(1.0 / perSecond_));
    }
    found = buckets_.emplace(key, Bucket{capacity_, now}).first;
  }
  Bucket& bucket = found->second;
  bucket.tokens = Refilled(bucket, now);
  bucket.updated = now;
  if (bucket.tokens >= 1.0) {
    bucket.tokens -= 1.0;
    return 0;
  }
  return std::max(1L, static_cast<long>(std::ceil((1.0 - bucket.tokens) / perSecond_)));
}
