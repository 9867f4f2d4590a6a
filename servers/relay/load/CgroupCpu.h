// The CPU a Linux control group lets this process use, and what its group has used of it.
// A relay in a container with a CPU limit is held back once its group has used its quota
// for the period, and the kernel may not count that as waiting for a core: the thread is
// taken off the run queue until the next period. The serving thread's own counters then
// show at most the quota as busy, however far behind the relay falls; measured against
// the quota instead, the same work shows as the share of what the relay may use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::relay_server {

// A CPU bandwidth limit: quotaUs of CPU time every periodUs, across all cores.
struct CpuAllotment {
  int64_t quotaUs = 0;
  int64_t periodUs = 0;

  double Cores() const { return static_cast<double>(quotaUs) / static_cast<double>(periodUs); }
};

// The counters of a group's cpu.stat this relay uses; each is absent where the file has
// no such line (cgroup v1 has no usage there).
struct CgroupCpuStat {
  std::optional<int64_t> usageUs;
  std::optional<int64_t> throttledUs;
  std::optional<int64_t> periods;
  std::optional<int64_t> throttledPeriods;
};

// Where the group of this process's CPU controller is, from /proc/self/cgroup and
// /proc/self/mountinfo: its directory and the mount point above which no limit applies
// to it that this process can see.
struct CgroupLocation {
  bool v2 = false;
  std::string directory;
  std::string mountPoint;
};

// cgroup v2 cpu.max: "QUOTA PERIOD", or "max PERIOD" for none (nullopt, as for anything
// the kernel would not write).
std::optional<CpuAllotment> ParseCpuMax(std::string_view text);
// cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us; a quota of -1 is none.
std::optional<CpuAllotment> ParseCfsQuota(std::string_view quota, std::string_view period);
// Either version's cpu.stat; nullopt when a counter it knows is not a plain count.
std::optional<CgroupCpuStat> ParseCgroupCpuStat(std::string_view text);
// cgroup v1 cpuacct.usage, in nanoseconds; given in microseconds.
std::optional<int64_t> ParseCpuacctUsage(std::string_view text);
// The CPU controller's group: v1's where a v1 hierarchy has it, else v2's. Nullopt when
// neither is mounted where this process sees it, or its path is outside the mount.
std::optional<CgroupLocation> LocateCpuCgroup(std::string_view procCgroup, std::string_view mountinfo);

// What the group used and was allotted, as read at one moment.
struct GroupCpu {
  // CPU time of the group that holds the limit; of this process where the group's own
  // count is in another hierarchy (cgroup v1 with cpuacct mounted apart from cpu).
  int64_t usedUs = 0;
  int64_t throttledUs = 0;
  int64_t periods = 0;
  int64_t throttledPeriods = 0;
  double allottedCores = 0;
};

// The group's files, found from procSelf ("/proc/self" but in tests), kept open and read
// with one pread each. The process's group is looked up again whenever /proc/self/cgroup
// changes, as when a supervisor moves a running relay into a group with a limit.
class CgroupCpu {
 public:
  explicit CgroupCpu(std::string procSelf = "/proc/self");
  ~CgroupCpu();
  CgroupCpu(const CgroupCpu&) = delete;
  CgroupCpu& operator=(const CgroupCpu&) = delete;

  // Nullopt where no limit applies or the files cannot be read: the load is then measured
  // on the serving thread alone. Never blocks.
  std::optional<GroupCpu> Read();
  // What Read found, for the log: the limit and where it is set, or why there is none.
  // Changes only when the group or its limit does.
  const std::string& Description() const { return description_; }

 private:
  // One group on the way from the process's own up to the mount point.
  struct Level {
    std::string directory;
    int quotaFd = -1;  // cpu.max (v2) or cpu.cfs_quota_us (v1)
    int periodFd = -1;  // cpu.cfs_period_us (v1)
    int statFd = -1;
    int cpuacctFd = -1;  // cpuacct.usage, where cpuacct is mounted with cpu (v1)
  };

  void Locate(std::string_view procCgroup);
  void CloseLevels();
  std::optional<CpuAllotment> AllotmentOf(const Level& level) const;
  void Describe(const Level* limit, const std::optional<CpuAllotment>& allotment);

  std::string procSelf_;
  int procCgroupFd_ = -1;
  std::string procCgroup_;
  bool v2_ = false;
  std::vector<Level> levels_;
  std::string description_;
};

}  // namespace orv::relay_server
