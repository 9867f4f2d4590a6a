// A share of one core for relay processes, as an operator's container would give it: in a
// benchmark run the relay's capacity shrinks to what the bots, on one core of their own,
// can load past; in a test the relay must see its limit. A Linux control group with a CPU
// bandwidth limit, created for the run and removed with this object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class CpuQuota {
 public:
  // A group that lets its processes run for share of one core (0 < share <= 1), in periods
  // as short as the system allows, so that a process held back waits a millisecond or two
  // rather than most of a default 100 ms period. Null, with why filled, when the system has
  // no CPU controller this process may write to.
  static std::unique_ptr<CpuQuota> Create(double share, std::string& why);
  ~CpuQuota();
  CpuQuota(const CpuQuota&) = delete;
  CpuQuota& operator=(const CpuQuota&) = delete;

  // Moves the process, every thread of it, into the group. False when the system refuses.
  bool Add(pid_t pid) const;
  // "50% of a core: 1000 us every 2000 us (cgroup v1 at /sys/fs/cgroup/cpu/...)".
  std::string Text() const;

 private:
  CpuQuota(std::string directory, std::string parent, bool v2, long quotaUs, long periodUs)
      : directory_(std::move(directory)), parent_(std::move(parent)), v2_(v2), quotaUs_(quotaUs),
        periodUs_(periodUs) {}

  std::string directory_;
  std::string parent_;  // where processes left in the group go back to
  bool v2_;
  long quotaUs_;
  long periodUs_;
};
