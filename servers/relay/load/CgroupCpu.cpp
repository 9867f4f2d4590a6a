/*
 * Reads how much CPU time a control group may use and has used, for v1 and v2 groups. Read is the
 * way in: when the text of the process's cgroup file changes, it has Locate find the group and
 * open the control files of it and its parents, then it picks the level with the tightest limit
 * and takes the counters from that same level. The parsers work on text alone and answer nullopt
 * when it is malformed, so they need no mounted group. The descriptors in levels_ stay open
 * between readings, until CloseLevels.
 */
#include "servers/relay/load/CgroupCpu.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef __linux__
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace orv::relay_server {
#endif

namespace {

// Linux takes periods of 1 ms to 1 s, and quotas from 1 ms up.
constexpr int64_t kShortestUs = 1000;
constexpr int64_t kLongestPeriodUs = 1000000;
// Groups nest a few deep in practice; a deeper path is not walked past this.
constexpr size_t kMostLevels = 16;
// Larger than any cpu.stat, cpu.max or /proc/self/cgroup the kernel writes.
constexpr size_t kMostFileBytes = 8192;

// Newlines are cut only at the end, where the kernel's files have them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// A non-negative decimal count and nothing else.
std::optional<int64_t> Count(std::string_view text) {
  text = Trim(text);
  int64_t value = 0;
  // from_chars accepts a minus sign, so the -1 that v1 writes for no quota parses and is then
  // refused by value < 0. A number too large for int64_t sets error, and trailing characters leave
  // end short of the text's end.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Neighbouring separators give empty parts and an empty text gives one empty part, so the result
// is never empty. The parts are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Figures out of range count as no limit at all; the check also keeps a period of zero out of
// every CpuAllotment made here.
std::optional<CpuAllotment> Allotment(int64_t quotaUs, int64_t periodUs) {
  if (periodUs < kShortestUs || periodUs > kLongestPeriodUs || quotaUs < kShortestUs) return std::nullopt;
  return CpuAllotment{quotaUs, periodUs};
}

// mountinfo writes a space, tab, newline or backslash in a path as a backslash and three
// octal digits.
std::string Unescape(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash: \040 gives 4 * 8 = 32, a space. A backslash
    // without three octal digits is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      int code = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        octal = octal && field[i + k] >= '0' && field[i + k] <= '7';
        code = code * 8 + (field[i + k] - '0');
      }
      if (octal) {
        text += static_cast<char>(code);
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// The directory of path within a mount of root at mountPoint; nullopt when the path is
// not below the root or climbs out of it.
std::optional<std::string> Below(std::string_view path, std::string_view root, std::string_view mountPoint) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  for (std::string_view part : Split(path, '/')) {
    if (part == "..") return std::nullopt;
  }
  // With path /pod/abc, root /pod and mountPoint /sys/fs/cgroup, the result is /sys/fs/cgroup/abc.
  // A path of /podx shares the prefix but leaves x, which does not start with a slash, and is
  // refused. A path equal to the root leaves nothing, which gives the mount point itself.
  if (root != "/") {
    if (path.substr(0, root.size()) != root) return std::nullopt;
    path.remove_prefix(root.size());
    if (!path.empty() && path.front() != '/') return std::nullopt;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(mountPoint) + std::string(path);
}

// /a/b gives /a, and /a gives /. The parent of / is / again, so a loop that climbs with this needs
// its own end.
std::string Parent(const std::string& directory) {
  const size_t slash = directory.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : directory.substr(0, slash);
}

#ifdef __linux__

// A file that cannot be opened gives -1, which ReadControl and CloseControl both accept.
int OpenControl(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

// Setting fd to -1 makes a second call harmless; otherwise it could close an unrelated file that
// had been given the same number.
void CloseControl(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::optional<std::string> ReadControl(int fd) {
  if (fd < 0) return std::nullopt;
  char buffer[kMostFileBytes];
  // Reading from offset 0 gets the current contents through the same descriptor each time. A full
  // buffer may hold a text cut short, so it is refused rather than parsed.
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0 || static_cast<size_t>(n) == sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// The CPU time of all threads of this process, but of no other process in its group.
int64_t ProcessCpuUs() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

#endif

}  // namespace

// "200000 100000" gives a quotaUs of 200000 and a periodUs of 100000. The word max in place of the
// quota means no limit, which callers cannot tell from a malformed text: both are nullopt.
std::optional<CpuAllotment> ParseCpuMax(std::string_view text) {
  const std::vector<std::string_view> fields = Split(Trim(text), ' ');
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  const std::optional<int64_t> quota = Count(fields[0]), period = Count(fields[1]);
  return quota && period ? Allotment(*quota, *period) : std::nullopt;
}

std::optional<CpuAllotment> ParseCfsQuota(std::string_view quota, std::string_view period) {
  const std::optional<int64_t> quotaUs = Count(quota), periodUs = Count(period);
  return quotaUs && periodUs ? Allotment(*quotaUs, *periodUs) : std::nullopt;
}

// Takes the cpu.stat of either version: throttled_usec (v2) is in microseconds already, while
// throttled_time (v1) is in nanoseconds and is divided by 1000. Counters that the text does not
// name stay empty in the result.
std::optional<CgroupCpuStat> ParseCgroupCpuStat(std::string_view text) {
  CgroupCpuStat stat;
  for (std::string_view line : Split(text, '\n')) {
    if (Trim(line).empty()) continue;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, space);
    const std::optional<int64_t> value = Count(line.substr(space + 1));
    std::optional<int64_t>* field = nullptr;
    int64_t divisor = 1;
    if (name == "usage_usec") {
      field = &stat.usageUs;
    } else if (name == "throttled_usec") {
      field = &stat.throttledUs;
    } else if (name == "throttled_time") {
      field = &stat.throttledUs;
      divisor = 1000;
    } else if (name == "nr_periods") {
      field = &stat.periods;
    } else if (name == "nr_throttled") {
      field = &stat.throttledPeriods;
    }
    // Other names are passed over before their value is looked at, so a counter unknown here does
    // no harm whatever it holds.
    if (field == nullptr) continue;
    // A known name without a proper count, or given twice, spoils the whole text. The two
    // throttled times share one field, so a text with both is refused as well.
    if (!value || field->has_value()) return std::nullopt;
    *field = *value / divisor;
  }
  return stat;
}

// cpuacct.usage is in nanoseconds: 2500999 becomes 2500.
std::optional<int64_t> ParseCpuacctUsage(std::string_view text) {
  const std::optional<int64_t> ns = Count(text);
  return ns ? std::optional<int64_t>(*ns / 1000) : std::nullopt;
}

// Joins the group's path in procCgroup to the mount in mountinfo that shows it. A v1 mount with
// the cpu controller is returned as soon as it is found, while the first fitting v2 mount is only
// remembered until all lines are read: where both are mounted, a controller bound to v1 is not
// available in v2.
std::optional<CgroupLocation> LocateCpuCgroup(std::string_view procCgroup, std::string_view mountinfo) {
  std::optional<std::string> v1Path, v2Path;
  for (std::string_view line : Split(procCgroup, '\n')) {
    const size_t first = line.find(':');
    // Only the first two colons separate fields; the path after them may hold colons of its own.
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (line.substr(0, first) == "0" && controllers.empty()) v2Path = path;
    for (std::string_view controller : Split(controllers, ',')) {
      if (controller == "cpu") v1Path = path;
    }
  }
  std::optional<CgroupLocation> v2;
  for (std::string_view line : Split(mountinfo, '\n')) {
    const size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    // The number of optional fields before the dash varies, so the two sides are split apart:
    // fields[3] is the mount's root and fields[4] its mount point, tail[0] is the file system's
    // type and tail[2] its options, where v1 names its controllers.
    const std::vector<std::string_view> fields = Split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> tail = Split(line.substr(dash + 3), ' ');
    if (fields.size() < 6 || tail.size() < 3) continue;
    const std::string root = Unescape(fields[3]), mountPoint = Unescape(fields[4]);
    if (tail[0] == "cgroup" && v1Path) {
      bool cpu = false;
      for (std::string_view option : Split(tail[2], ',')) cpu = cpu || option == "cpu";
      if (!cpu) continue;
      if (std::optional<std::string> directory = Below(*v1Path, root, mountPoint)) {
        return CgroupLocation{.v2 = false, .directory = *directory, .mountPoint = mountPoint};
      }
    } else if (tail[0] == "cgroup2" && v2Path && !v2) {
      if (std::optional<std::string> directory = Below(*v2Path, root, mountPoint)) {
        v2 = CgroupLocation{.v2 = true, .directory = *directory, .mountPoint = mountPoint};
      }
    }
  }
  return v2;
}

CgroupCpu::CgroupCpu(std::string procSelf) : procSelf_(std::move(procSelf)) {}

#ifdef __linux__

CgroupCpu::~CgroupCpu() {
  CloseLevels();
  CloseControl(procCgroupFd_);
}

void CgroupCpu::CloseLevels() {
  for (Level& level : levels_) {
    CloseControl(level.quotaFd);
    CloseControl(level.periodFd);
    CloseControl(level.statFd);
    CloseControl(level.cpuacctFd);
  }
  levels_.clear();
}

void CgroupCpu::Locate(std::string_view procCgroup) {
  // Closed before the search, so that when nothing is found no limit of the former group is left
  // in force.
  CloseLevels();
  std::ifstream file(procSelf_ + "/mountinfo");
  std::ostringstream mountinfo;
  mountinfo << file.rdbuf();
  const std::optional<CgroupLocation> location = LocateCpuCgroup(procCgroup, mountinfo.str());
  if (!location) {
    description_ = "none found: no CPU controller of a control group is mounted where this process sees it";
    return;
  }
  v2_ = location->v2;
  // Climbs from the process's own group to the mount point: a directory of /m/a/b under the mount
  // /m opens /m/a/b, /m/a and /m. Comparing lengths is enough to stop, because the directory
  // starts with the mount point.
  for (std::string directory = location->directory; levels_.size() < kMostLevels; directory = Parent(directory)) {
    Level level{.directory = directory};
    // A level may lack this file, as the root group of v2 does. Its descriptor is then -1, and
    // AllotmentOf finds no limit there.
    level.quotaFd = OpenControl(directory + (v2_ ? "/cpu.max" : "/cpu.cfs_quota_us"));
    if (!v2_) level.periodFd = OpenControl(directory + "/cpu.cfs_period_us");
    level.statFd = OpenControl(directory + "/cpu.stat");
    if (!v2_) level.cpuacctFd = OpenControl(directory + "/cpuacct.usage");
    levels_.push_back(level);
    if (directory.size() <= location->mountPoint.size()) break;
  }
}

// Nullopt stands both for no limit and for files that cannot be read; Read passes over the level
// either way.
std::optional<CpuAllotment> CgroupCpu::AllotmentOf(const Level& level) const {
  const std::optional<std::string> quota = ReadControl(level.quotaFd);
  if (!quota) return std::nullopt;
  if (v2_) return ParseCpuMax(*quota);
  const std::optional<std::string> period = ReadControl(level.periodFd);
  return period ? ParseCfsQuota(*quota, *period) : std::nullopt;
}

// With a limit given, allotment must hold a value, as it is read unchecked.
void CgroupCpu::Describe(const Level* limit, const std::optional<CpuAllotment>& allotment) {
  if (limit == nullptr) {
    description_ = "none over this process's control group (" +
                   (levels_.empty() ? std::string("none found") : levels_.front().directory) + ")";
    return;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%.2f of a core: %lld us every %lld us", allotment->Cores(),
                static_cast<long long>(allotment->quotaUs), static_cast<long long>(allotment->periodUs));
  description_ = std::string(text) + " (cgroup " + (v2_ ? "v2" : "v1") + " " + limit->directory +
                 (v2_ || limit->cpuacctFd >= 0 ? "; CPU used counted for the group)"
                                                : "; CPU used counted for this process, cpuacct being mounted apart)");
}

std::optional<GroupCpu> CgroupCpu::Read() {
  // Kept open and read afresh in each call, so that a move to another group shows as a changed
  // text. If it could not be opened, the next call tries again.
  if (procCgroupFd_ < 0) procCgroupFd_ = OpenControl(procSelf_ + "/cgroup");
  const std::optional<std::string> procCgroup = ReadControl(procCgroupFd_);
  if (!procCgroup) {
    description_ = "cannot read " + procSelf_ + "/cgroup";
    return std::nullopt;
  }
  // The counters of a group the process moved into do not continue the old one's: they
  // only start the next window.
  bool moved = false;
  if (*procCgroup != procCgroup_) {
    // The first reading differs from the empty procCgroup_ too, but it is no move, so its counters
    // may be returned at once.
    moved = !procCgroup_.empty();
    procCgroup_ = *procCgroup;
    Locate(procCgroup_);
  }
  // The tightest limit on the way up binds: a container's limit is often set on a group
  // above the one its processes are in.
  const Level* limit = nullptr;
  std::optional<CpuAllotment> tightest;
  for (const Level& level : levels_) {
    const std::optional<CpuAllotment> allotment = AllotmentOf(level);
    // Levels run from the process's group upwards, so with a strict comparison the nearest of
    // equal limits is kept.
    if (allotment && (!tightest || allotment->Cores() < tightest->Cores())) {
      tightest = allotment;
      // Points into levels_, so it holds only until Locate next rebuilds them.
      limit = &level;
    }
  }
  // The counters must come from the level whose limit binds: other groups below it draw on the
  // same quota and can use it up.
  const std::optional<std::string> statText = limit != nullptr ? ReadControl(limit->statFd) : std::nullopt;
  const std::optional<CgroupCpuStat> stat = statText ? ParseCgroupCpuStat(*statText) : std::nullopt;
  if (limit == nullptr) {
    Describe(nullptr, std::nullopt);
    return std::nullopt;
  }
  if (!stat) {
    description_ = "the counters in " + limit->directory + "/cpu.stat cannot be read or are not counts";
    return std::nullopt;
  }
  Describe(limit, tightest);
  std::optional<int64_t> usedUs = stat->usageUs;
  // In v1 the usage is in cpuacct.usage, not in cpu.stat. Where that cannot be read, the process's
  // own time stands in, without that of the group's other processes.
  if (!v2_) {
    const std::optional<std::string> usage = ReadControl(limit->cpuacctFd);
    usedUs = usage ? ParseCpuacctUsage(*usage) : std::optional<int64_t>(ProcessCpuUs());
  }
  // The description is already set by now, so a move costs one reading and not the text. A v2
  // cpu.stat without usage_usec ends here too.
  if (!usedUs || moved) return std::nullopt;
  // Throttling counters that cpu.stat did not name are given as 0, while a missing usage gives no
  // reading at all.
  return GroupCpu{.usedUs = *usedUs,
                  .throttledUs = stat->throttledUs.value_or(0),
                  .periods = stat->periods.value_or(0),
                  .throttledPeriods = stat->throttledPeriods.value_or(0),
                  .allottedCores = tightest->Cores()};
}

#else

CgroupCpu::~CgroupCpu() = default;

void CgroupCpu::CloseLevels() {}

void CgroupCpu::Locate(std::string_view) {}

std::optional<CpuAllotment> CgroupCpu::AllotmentOf(const Level&) const { return std::nullopt; }

void CgroupCpu::Describe(const Level*, const std::optional<CpuAllotment>&) {}

std::optional<GroupCpu> CgroupCpu::Read() { return std::nullopt; }

#endif

}  // namespace orv::relay_server
