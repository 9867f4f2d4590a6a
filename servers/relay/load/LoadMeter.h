// How loaded a relay process is, measured on itself: the share of wall time its serving
// thread spends working or waiting for a core, rather than waiting for input, and how long
// the datagrams it read had waited for a round to read them. The share tells whether one
// more room still fits; the wait is the latency the rooms already playing feel. On a
// shared machine the time the thread was runnable but another process held its core
// counts as busy, so the relay takes fewer rooms, as it must to keep their latency. Under a
// control group's CPU limit, the share of that limit the group used counts as busy too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "servers/relay/load/CgroupCpu.h"
#include "servers/relay/load/ThreadCoreTime.h"
#include "servers/relay/io/WaitHistogram.h"

namespace orv::relay_server {

// What a game server reports of itself to whoever places new rooms.
struct LoadReport {
  double busyFraction = 0;  // 0 idle .. 1 saturated, over the last window
  size_t rooms = 0;
  // Rooms admitted whose load the last window did not show whole, and what one playing
  // room costs (a share of the core; 0 while unknown).
  size_t unseenRooms = 0;
  double roomCost = 0;
  // The 99th percentile of the time datagrams waited before a round read them, over the
  // last window; 0 while too few arrived to tell.
  int64_t waitUs = 0;

  // The load once every room admitted so far plays.
  double Projected() const { return busyFraction + static_cast<double>(unseenRooms) * roomCost; }
};

class LoadMeter {
 public:
  // The serving thread's running and waiting time so far; nullopt where unknown.
  using CoreTimeSource = std::function<std::optional<CoreTime>()>;
  // The CPU the process's control group used and may use; nullopt where no limit is known.
  using GroupCpuSource = std::function<std::optional<GroupCpu>()>;

  // A window's wait percentile is trusted from this many datagrams on. Fewer come from a
  // handful of players, whom a relay cannot keep waiting by its own load; the percentile
  // of so few is the one datagram that met a scheduling hiccup.
  static constexpr uint64_t kTrustDatagrams = 1000;

  // Without a source of core time, the load is the serving loop's working share alone.
  // waits, when given, is where the datagrams read count their waits; each window takes
  // and clears what it holds. groupCpu, when given, is read once a window like coreTime.
  explicit LoadMeter(int64_t windowUs = 500000, CoreTimeSource coreTime = {}, WaitHistogram* waits = nullptr,
                     GroupCpuSource groupCpu = {})
      : windowUs_(windowUs), coreTime_(std::move(coreTime)), groupCpu_(std::move(groupCpu)), waits_(waits) {}

  // One serving round that ended at nowUs, of which busyUs were spent working; the rest of
  // the time since the previous round ended was waiting. True when it closed a window.
  bool AddRound(int64_t nowUs, int64_t busyUs);
  // The busy share of the last complete window (0 before the first one completes): the
  // largest of the loop's working share, the thread's share running or waiting for a core,
  // which also sees the time it was kept from a core between rounds, and the share of its
  // control group's CPU limit the group used.
  double BusyFraction() const { return busyFraction_; }
  // The parts of the last window the thread spent running on a core and waiting for one
  // (0 where unknown).
  double RunningFraction() const { return runningFraction_; }
  double WaitingFraction() const { return waitingFraction_; }
  // Of the last window: the share of its CPU limit the group used, and the share of the
  // window it was held back for having used it up (0 where no limit is known); whether
  // the limit's share is the busy share, being the largest.
  double AllotmentFraction() const { return allotmentFraction_; }
  double ThrottledFraction() const { return throttledFraction_; }
  bool BusyFromAllotment() const { return busyFromAllotment_; }
  // The group's counters at the end of the last window, where known.
  const std::optional<GroupCpu>& LastGroupCpu() const { return groupAtStart_; }
  // The datagrams whose wait the last window counted.
  uint64_t WaitedDatagrams() const { return waitedDatagrams_; }
  // The 99th percentile of the datagrams' waits over the last window, or 0 when it saw
  // fewer than kTrustDatagrams or nothing counts them.
  int64_t WaitUs() const { return waitUs_; }

 private:
  std::optional<CoreTime> ReadCoreTime() const;
  std::optional<GroupCpu> ReadGroupCpu() const;
  void MeasureGroup(int64_t elapsedUs, const std::optional<GroupCpu>& group);

  int64_t windowUs_;
  CoreTimeSource coreTime_;
  GroupCpuSource groupCpu_;
  int64_t windowStartUs_ = -1;
  int64_t busyInWindowUs_ = 0;
  std::optional<CoreTime> coreTimeAtStart_;
  double busyFraction_ = 0;
  double runningFraction_ = 0;
  double waitingFraction_ = 0;
  std::optional<GroupCpu> groupAtStart_;
  double allotmentFraction_ = 0;
  double throttledFraction_ = 0;
  bool busyFromAllotment_ = false;
  WaitHistogram* waits_;
  int64_t waitUs_ = 0;
  uint64_t waitedDatagrams_ = 0;
};

// The loads past which a server takes no new room.
struct AdmissionLimits {
  // Of busy time, with the new room. 0 takes no new room at all (a server being drained);
  // 100 takes every room however busy, even with its thread always working or waiting for
  // a core.
  int maxBusyPercent = 55;
  // Of the datagrams' wait at the 99th percentile; 0 puts no limit on it.
  int64_t maxWaitUs = 3000;
};

enum class RoomLimit { None, Busy, Wait };

// The limit a server with this load has reached, if any: its projected load with a new
// room reaching maxBusyPercent of busy time, or its datagrams' wait reaching maxWaitUs.
// Rooms already open never depend on it, so their players are never turned away.
inline RoomLimit RoomLimitReached(const LoadReport& load, const AdmissionLimits& limits) {
  if (limits.maxBusyPercent < 100 && (load.Projected() + load.roomCost) * 100 >= limits.maxBusyPercent) {
    return RoomLimit::Busy;
  }
  if (limits.maxWaitUs > 0 && load.waitUs >= limits.maxWaitUs) return RoomLimit::Wait;
  return RoomLimit::None;
}

inline bool TakesNewRooms(const LoadReport& load, const AdmissionLimits& limits) {
  return RoomLimitReached(load, limits) == RoomLimit::None;
}

}  // namespace orv::relay_server
