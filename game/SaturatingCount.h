// Peach counts are signed 32-bit values, but a peer can send any 32-bit amount of stolen
// peaches and repeat its attacks every frame: every change to a count saturates at the
// 32-bit bounds instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>

inline int32_t SaturatingSum(int32_t count, int64_t change) {
  const int64_t sum = static_cast<int64_t>(count) + change;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}
