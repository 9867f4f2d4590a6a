#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

// Submissions allowed per address: a token bucket per address holding up to
// one minute's allowance and refilled evenly over the minute, so a player
// who sends a few scores at once is never refused while a flood is held to
// the rate. Thread-safe.
class SubmissionRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // `perMinute` of at least 1; `maxTrackedAddresses` bounds the table.
  SubmissionRateLimit(std::size_t perMinute, std::size_t maxTrackedAddresses);

  // Takes one submission from `key`'s allowance. Returns 0 when it is
  // allowed, otherwise the whole seconds (at least 1) after which one will
  // be. Also refuses, for the shortest refill time, when the table is full
  // of addresses that all sent within the last minute.
  long Take(const std::string& key, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };

  double Refilled(const Bucket& bucket, Clock::time_point now) const;
  void ForgetFullBuckets(Clock::time_point now);

  const double capacity_;
  const double perSecond_;
  const std::size_t maxTracked_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point lastSweep_{};
};
