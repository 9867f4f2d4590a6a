/*
 * Adds up the busy time of serving rounds until a window has elapsed, then turns it into shares of
 * wall time. AddRound drives it all: the round that closes a window sets the loop's share, raises
 * it to the thread's core-time share if that is larger, and has MeasureGroup do the same with the
 * group's. The sources give running totals, so each figure is the difference from the reading kept
 * at the window's start.
 */
#include "servers/relay/load/LoadMeter.h"

#include <algorithm>

namespace orv::relay_server {

namespace {

double Share(double part, double whole) { return std::clamp(part / whole, 0.0, 1.0); }

}  // namespace

std::optional<CoreTime> LoadMeter::ReadCoreTime() const {
  return coreTime_ ? coreTime_() : std::nullopt;
}

std::optional<GroupCpu> LoadMeter::ReadGroupCpu() const {
  return groupCpu_ ? groupCpu_() : std::nullopt;
}

// Needs busyFraction_ already set for this window, since it only ever raises it. With 2 cores
// allotted, 600000 us used in a window of 500000 us is 600000 / 1000000, a share of 0.6.
void LoadMeter::MeasureGroup(int64_t elapsedUs, const std::optional<GroupCpu>& group) {
  allotmentFraction_ = throttledFraction_ = 0;
  busyFromAllotment_ = false;
  if (group && groupAtStart_ && group->allottedCores > 0) {
    const auto elapsed = static_cast<double>(elapsedUs);
    const auto usedUs = static_cast<double>(group->usedUs - groupAtStart_->usedUs);
    allotmentFraction_ = Share(usedUs, elapsed * group->allottedCores);
    throttledFraction_ = Share(static_cast<double>(group->throttledUs - groupAtStart_->throttledUs), elapsed);
    busyFromAllotment_ = allotmentFraction_ >= busyFraction_;
    busyFraction_ = std::max(busyFraction_, allotmentFraction_);
  }
  // Kept even when nullopt: after a failed reading the next window has no baseline and reports 0,
  // rather than a difference spanning two windows.
  groupAtStart_ = group;
}

bool LoadMeter::AddRound(int64_t nowUs, int64_t busyUs) {
  if (windowStartUs_ < 0) {
    windowStartUs_ = nowUs - busyUs;
    coreTimeAtStart_ = ReadCoreTime();
    groupAtStart_ = ReadGroupCpu();
  }
  busyInWindowUs_ += busyUs;
  const int64_t elapsed = nowUs - windowStartUs_;
  if (elapsed < windowUs_) return false;
  const auto wall = static_cast<double>(elapsed);
  busyFraction_ = Share(static_cast<double>(busyInWindowUs_), wall);
  runningFraction_ = waitingFraction_ = 0;
  // One reading ends this window and starts the next.
  const std::optional<CoreTime> coreTime = ReadCoreTime();
  if (coreTime && coreTimeAtStart_) {
    const int64_t waitingUs = coreTime->waitingUs - coreTimeAtStart_->waitingUs;
    const int64_t runningUs = coreTime->runningUs - coreTimeAtStart_->runningUs;
    runningFraction_ = Share(static_cast<double>(runningUs), wall);
    waitingFraction_ = Share(static_cast<double>(waitingUs), wall);
    busyFraction_ = std::max(busyFraction_, Share(static_cast<double>(runningUs + waitingUs), wall));
  }
  MeasureGroup(elapsed, ReadGroupCpu());
  if (waits_ != nullptr) {
    waitedDatagrams_ = waits_->Count();
    waitUs_ = waitedDatagrams_ >= kTrustDatagrams ? waits_->PercentileUs(0.99) : 0;
    waits_->Clear();
  }
  windowStartUs_ = nowUs;
  busyInWindowUs_ = 0;
  coreTimeAtStart_ = coreTime;
  return true;
}

}  // namespace orv::relay_server
