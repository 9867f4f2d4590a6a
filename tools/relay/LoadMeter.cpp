#include "tools/relay/LoadMeter.h"

#include <algorithm>

void LoadMeter::AddRound(int64_t nowUs, int64_t busyUs) {
  if (windowStartUs_ < 0) windowStartUs_ = nowUs - busyUs;
  busyInWindowUs_ += busyUs;
  const int64_t elapsed = nowUs - windowStartUs_;
  if (elapsed < windowUs_) return;
  busyFraction_ = std::clamp(static_cast<double>(busyInWindowUs_) / static_cast<double>(elapsed), 0.0, 1.0);
  windowStartUs_ = nowUs;
  busyInWindowUs_ = 0;
}
