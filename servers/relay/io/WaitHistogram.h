// How long datagrams waited in a socket's queue before the relay read them. The wait is
// the part of a player's latency the relay adds by falling behind: a datagram that
// arrives while a round is busy, or while the thread is kept from its core, waits until a
// round reads it. Counting costs one increment per datagram and nothing is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv::relay_server {

class WaitHistogram {
 public:
  static constexpr int64_t kBucketUs = 100;
  // 0 to 25.6 ms; longer waits are counted in the last bucket.
  static constexpr size_t kBuckets = 256;

  void Add(int64_t waitUs) {
    const int64_t bucket = waitUs <= 0 ? 0 : waitUs / kBucketUs;
    ++counts_[bucket < static_cast<int64_t>(kBuckets) ? static_cast<size_t>(bucket) : kBuckets - 1];
    ++total_;
  }
  uint64_t Count() const { return total_; }
  // The wait no more than `share` of the datagrams exceeded, as the upper edge of its
  // bucket, so that it errs long; 0 with nothing counted.
  int64_t PercentileUs(double share) const;
  void Clear();

 private:
  std::array<uint32_t, kBuckets> counts_{};
  uint64_t total_ = 0;
};

}  // namespace orv::relay_server
