/*
 * Sums the working time of serving rounds until a window is full, then turns it into shares of the
 * time that really elapsed.
 */
#include "tools/relay/LoadMeter.h"

#include <algorithm>

namespace {

double Share(int64_t partUs, int64_t wholeUs) {
  return std::clamp(static_cast<double>(partUs) / static_cast<double>(wholeUs), 0.0, 1.0);
}

}  // namespace

std::optional<CoreTime> LoadMeter::ReadCoreTime() const {
  return coreTime_ ? coreTime_() : std::nullopt;
}

bool LoadMeter::AddRound(int64_t nowUs, int64_t busyUs) {
  if (windowStartUs_ < 0) {
    // Starts the first window where its first round began, so that round's work lies inside it.
    windowStartUs_ = nowUs - busyUs;
    coreTimeAtStart_ = ReadCoreTime();
  }
  busyInWindowUs_ += busyUs;
  const int64_t elapsed = nowUs - windowStartUs_;
  // A window may run longer than windowUs_; dividing by elapsed keeps the shares right.
  if (elapsed < windowUs_) return false;
  busyFraction_ = Share(busyInWindowUs_, elapsed);
  waitingFraction_ = 0;
  // One reading ends this window and starts the next.
  const std::optional<CoreTime> coreTime = ReadCoreTime();
  if (coreTime && coreTimeAtStart_) {
    const int64_t waitingUs = coreTime->waitingUs - coreTimeAtStart_->waitingUs;
    const int64_t runningUs = coreTime->runningUs - coreTimeAtStart_->runningUs;
    waitingFraction_ = Share(waitingUs, elapsed);
    // With 500000 us elapsed, 200000 busy, 220000 running and 80000 waiting, the larger of 0.4 and
    // 0.6 is kept.
    busyFraction_ = std::max(busyFraction_, Share(runningUs + waitingUs, elapsed));
  }
  if (waits_ != nullptr) {
    waitUs_ = waits_->Count() >= kTrustDatagrams ? waits_->PercentileUs(0.99) : 0;
    waits_->Clear();
  }
  windowStartUs_ = nowUs;
  busyInWindowUs_ = 0;
  coreTimeAtStart_ = coreTime;
  return true;
}
