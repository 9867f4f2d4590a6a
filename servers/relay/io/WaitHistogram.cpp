/*
 * Finds a percentile by adding up the buckets from the shortest wait until the wanted share of the
 * datagrams is reached.
 */
#include "servers/relay/io/WaitHistogram.h"

#include <cmath>

namespace orv::relay_server {

int64_t WaitHistogram::PercentileUs(double share) const {
  if (total_ == 0) return 0;
  const auto wanted = static_cast<uint64_t>(std::ceil(share * static_cast<double>(total_)));
  uint64_t seen = 0;
  for (size_t bucket = 0; bucket < kBuckets; ++bucket) {
    seen += counts_[bucket];
    // Waits of 50, 150 and 950 us at a share of 0.5 want 2 datagrams, reached in bucket 1, so the
    // answer is 200. Without seen > 0, a share of 0 would stop at an empty bucket.
    if (seen >= wanted && seen > 0) return static_cast<int64_t>(bucket + 1) * kBucketUs;
  }
  return static_cast<int64_t>(kBuckets) * kBucketUs;
}

void WaitHistogram::Clear() {
  counts_.fill(0);
  total_ = 0;
}

}  // namespace orv::relay_server
