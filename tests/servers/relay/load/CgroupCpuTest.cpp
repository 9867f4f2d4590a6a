// The relay's reading of its control group's CPU limit: the files of both cgroup versions,
// as the kernel writes them and as they must not be trusted, and the load they give.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "servers/relay/load/CgroupCpu.h"
#include "servers/relay/load/LoadMeter.h"

using namespace orv::relay_server;

namespace {

// The parser runs while the table is being built, so each row already holds its result and this
// type only pairs it with what the row expects.
struct AllotmentCase {
  const char* name;
  std::optional<CpuAllotment> parsed;
  std::optional<CpuAllotment> expected;
};

// Presence is compared before the fields, so neither optional is dereferenced while empty.
// ASSERT_EQ returns from this helper alone: after a mismatch the remaining rows are skipped, but
// the calling test runs on.
void ExpectAllotments(const std::vector<AllotmentCase>& cases) {
  for (const AllotmentCase& c : cases) {
    ASSERT_EQ(c.parsed.has_value(), c.expected.has_value()) << c.name;
    if (!c.parsed) continue;
    EXPECT_EQ(c.parsed->quotaUs, c.expected->quotaUs) << c.name;
    EXPECT_EQ(c.parsed->periodUs, c.expected->periodUs) << c.name;
  }
}

}  // namespace

// A limit is a quota of microseconds per period, so 40000 over 100000 is 0.4 of a core and 250000
// over 100000 is two and a half. No limit ("max" in v2, -1 in v1) and malformed text both come
// back as nullopt, so a caller cannot tell them apart from the result. The bounds matter as much
// as the syntax: a quota of 1000 in a period of 2500 is accepted, while a quota of 10 or a period
// of 5000000 is refused.
TEST(CgroupCpu, ParsesTheLimitOfEitherVersionAndRefusesWhatTheKernelWouldNotWrite) {
  // In the binary row the literal is split after the NUL, because "\00" would be read as a single
  // octal escape. The explicit length of 3 keeps the bytes behind the NUL in the view, where a
  // plain C string would end at "4" and look like a number.
  ExpectAllotments({
      {"v2 limit", ParseCpuMax("40000 100000\n"), CpuAllotment{40000, 100000}},
      {"v2 short period", ParseCpuMax("1000 2500"), CpuAllotment{1000, 2500}},
      {"v2 more than a core", ParseCpuMax("250000 100000\n"), CpuAllotment{250000, 100000}},
      {"v2 none", ParseCpuMax("max 100000\n"), std::nullopt},
      {"v2 empty", ParseCpuMax(""), std::nullopt},
      {"v2 one field", ParseCpuMax("40000\n"), std::nullopt},
      {"v2 three fields", ParseCpuMax("40000 100000 7\n"), std::nullopt},
      {"v2 negative", ParseCpuMax("-40000 100000\n"), std::nullopt},
      {"v2 period of zero", ParseCpuMax("40000 0\n"), std::nullopt},
      {"v2 period over a second", ParseCpuMax("40000 5000000\n"), std::nullopt},
      {"v2 quota under a millisecond", ParseCpuMax("10 100000\n"), std::nullopt},
      {"v2 overflowing", ParseCpuMax("999999999999999999999 100000\n"), std::nullopt},
      {"v2 trailing garbage", ParseCpuMax("40000x 100000\n"), std::nullopt},
      {"v1 limit", ParseCfsQuota("40000\n", "100000\n"), CpuAllotment{40000, 100000}},
      {"v1 none", ParseCfsQuota("-1\n", "100000\n"), std::nullopt},
      {"v1 empty period", ParseCfsQuota("40000\n", ""), std::nullopt},
      {"v1 binary junk", ParseCfsQuota(std::string_view("4\0" "0", 3), "100000\n"), std::nullopt},
  });
}

// The two versions differ in unit as well as in name: v1 gives throttled_time in nanoseconds, v2
// gives throttled_usec in microseconds. Both rows describe the same state, so 67500000 in the
// first and 67500 in the second must both come out as 67500.
TEST(CgroupCpu, ParsesTheCountersOfEitherVersion) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
    // An absent counter stays nullopt and does not become 0. Empty text is therefore valid with
    // nothing known, whereas one bad or repeated known counter makes the whole parse fail.
    std::optional<int64_t> usageUs, throttledUs, periods, throttledPeriods;
  };
  for (const Case& c : {
           Case{"v1", "nr_periods 120\nnr_throttled 45\nthrottled_time 67500000\nnr_bursts 0\nburst_time 0\n", true,
                std::nullopt, 67500, 120, 45},
           Case{"v2", "usage_usec 8123456\nuser_usec 6000000\nsystem_usec 2123456\ncore_sched.force_idle_usec 0\n"
                      "nr_periods 120\nnr_throttled 45\nthrottled_usec 67500\nnr_bursts 0\nburst_usec 0\n",
                true, 8123456, 67500, 120, 45},
           Case{"v2 without a limit ever set", "usage_usec 500\nuser_usec 400\nsystem_usec 100\n", true, 500,
                std::nullopt, std::nullopt, std::nullopt},
           Case{"empty", "", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
           Case{"a counter that is not a count", "usage_usec lots\n", false, {}, {}, {}, {}},
           Case{"a negative counter", "nr_throttled -4\n", false, {}, {}, {}, {}},
           Case{"a counter twice", "usage_usec 5\nusage_usec 900000000\n", false, {}, {}, {}, {}},
           Case{"a line without a value", "usage_usec\n", false, {}, {}, {}, {}},
           Case{"an unknown line may say anything", "future_field whatever it likes\nusage_usec 7\n", true, 7, {}, {},
                {}},
       }) {
    const std::optional<CgroupCpuStat> stat = ParseCgroupCpuStat(c.text);
    ASSERT_EQ(stat.has_value(), c.valid) << c.name;
    if (!stat) continue;
    EXPECT_EQ(stat->usageUs, c.usageUs) << c.name;
    EXPECT_EQ(stat->throttledUs, c.throttledUs) << c.name;
    EXPECT_EQ(stat->periods, c.periods) << c.name;
    EXPECT_EQ(stat->throttledPeriods, c.throttledPeriods) << c.name;
  }
  // The v1 usage file is in nanoseconds and the division drops the remainder: 123456789 becomes
  // 123456, not 123457.
  EXPECT_EQ(ParseCpuacctUsage("123456789\n"), 123456);
  EXPECT_EQ(ParseCpuacctUsage("-5\n"), std::nullopt);
  EXPECT_EQ(ParseCpuacctUsage("12 34\n"), std::nullopt);
}

// The directory is found by joining two texts: the cgroup file names the process's group, and
// mountinfo tells which part of the hierarchy is mounted where. The mount's root is taken off the
// front of the group and the rest is appended to the mount point.
TEST(CgroupCpu, FindsTheCpuControllersGroupWhereverItIsMounted) {
  // In a mountinfo line the fourth field is the root of the mount within its hierarchy and the
  // fifth is the mount point; the file system type and its options follow the lone dash. Here cpu
  // and cpuacct are separate mounts, so the controller has to match as a whole name and not as the
  // start of "cpuacct".
  const std::string hybridMounts =
      "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "34 32 0:31 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
      "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  const std::string v2Mounts = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
  struct Case {
    const char* name;
    std::string cgroup, mountinfo;
    std::optional<CgroupLocation> expected;
  };
  // With root /docker/abc, the group /docker/abc leaves nothing to append, so its directory is the
  // mount point itself. The group /docker/abcd begins with the same characters but is a sibling,
  // so the comparison must stop at a path separator. Mountinfo writes a space as the octal escape
  // \040, which has to be decoded before the path can be opened.
  for (const Case& c : {
           Case{"v1 beside an empty v2", "2:cpuacct:/\n1:cpu:/relay\n0::/\n", hybridMounts,
                CgroupLocation{false, "/sys/fs/cgroup/cpu/relay", "/sys/fs/cgroup/cpu"}},
           Case{"v1 cpu and cpuacct together", "4:cpu,cpuacct:/system.slice/relay.service\n",
                "25 20 0:22 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n",
                CgroupLocation{false, "/sys/fs/cgroup/cpu,cpuacct/system.slice/relay.service",
                               "/sys/fs/cgroup/cpu,cpuacct"}},
           Case{"v2", "0::/system.slice/relay.service\n", v2Mounts,
                CgroupLocation{true, "/sys/fs/cgroup/system.slice/relay.service", "/sys/fs/cgroup"}},
           Case{"v2 at the root of a container's namespace", "0::/\n", v2Mounts,
                CgroupLocation{true, "/sys/fs/cgroup", "/sys/fs/cgroup"}},
           Case{"v1 container: its own group mounted as the root", "5:cpu:/docker/abc\n",
                "25 20 0:22 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
                CgroupLocation{false, "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu"}},
           Case{"a mount point with a space", "0::/a\n", "30 23 0:26 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n",
                CgroupLocation{true, "/mnt/c g/a", "/mnt/c g"}},
           Case{"a group outside the mounted root", "5:cpu:/other\n",
                "25 20 0:22 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n", std::nullopt},
           Case{"a prefix that is not a parent", "5:cpu:/docker/abcd\n",
                "25 20 0:22 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n", std::nullopt},
           Case{"a path that climbs out", "0::/../../etc\n", v2Mounts, std::nullopt},
           Case{"no CPU controller mounted", "1:cpu:/relay\n",
                "34 32 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n", std::nullopt},
           Case{"garbage", "not a cgroup line\n::::\n", "garbage - \n - - - \n", std::nullopt},
       }) {
    const std::optional<CgroupLocation> found = LocateCpuCgroup(c.cgroup, c.mountinfo);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->v2, c.expected->v2) << c.name;
    EXPECT_EQ(found->directory, c.expected->directory) << c.name;
    EXPECT_EQ(found->mountPoint, c.expected->mountPoint) << c.name;
  }
}

#ifdef __linux__
namespace {

// A /proc/self and a cgroup hierarchy of files in a temporary directory.
class FixtureTree {
 public:
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a pointer
  // to a literal.
  FixtureTree() {
    char pattern[] = "/tmp/orvessa-cgroup-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/proc");
  }
  ~FixtureTree() { std::filesystem::remove_all(root_); }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string Proc() const { return Path("proc"); }
  // The stream opens the existing file and truncates it, so a reader that already holds the file
  // open sees the new text; replacing the file by a rename would leave that reader with the old
  // one. The temporary stream is closed at the end of the statement, so the text is on disk before
  // the next Read().
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative)) << text;
  }
  // The process in group (a path such as "/pod/relay") of a hierarchy mounted at "cg".
  void PlaceIn(bool v2, const std::string& group) const {
    // The mount's root is "/", so a group's directory is simply "cg" followed by the group's path.
    // Files for /pod/relay therefore belong under "cg/pod/relay".
    Write("proc/mountinfo",
          "30 23 0:26 / " + Path("cg") + (v2 ? " rw - cgroup2 cgroup2 rw\n" : " rw - cgroup cgroup rw,cpu\n"));
    Write("proc/cgroup", (v2 ? "0::" : "3:cpu:") + group + "\n");
  }

 private:
  std::string root_;
};

}  // namespace

// The parent allows 50000 of 100000, which is 0.5 of a core, and the group itself sets no limit,
// so the parent's limit holds. Usage has to come from the group that sets the limit: 9000 from the
// parent, not the 1 of the process's own group.
TEST(CgroupCpu, ReadsTheTightestLimitOnTheWayUpAndTheCountersOfItsGroup) {
  FixtureTree tree;
  tree.PlaceIn(true, "/pod/relay");
  tree.Write("cg/pod/cpu.max", "50000 100000\n");
  tree.Write("cg/pod/cpu.stat", "usage_usec 9000\nnr_periods 10\nnr_throttled 4\nthrottled_usec 700\n");
  tree.Write("cg/pod/relay/cpu.max", "max 100000\n");
  tree.Write("cg/pod/relay/cpu.stat", "usage_usec 1\n");
  CgroupCpu cgroup(tree.Proc());
  const std::optional<GroupCpu> read = cgroup.Read();
  ASSERT_TRUE(read.has_value()) << cgroup.Description();
  EXPECT_DOUBLE_EQ(read->allottedCores, 0.5);
  EXPECT_EQ(read->usedUs, 9000);
  EXPECT_EQ(read->throttledUs, 700);
  EXPECT_EQ(read->throttledPeriods, 4);
  EXPECT_NE(cgroup.Description().find(tree.Path("cg/pod")), std::string::npos) << cgroup.Description();

  // The files stay open and are read again: a limit tightened below, and counters grown.
  tree.Write("cg/pod/relay/cpu.max", "20000 100000\n");
  tree.Write("cg/pod/relay/cpu.stat", "usage_usec 3000\nthrottled_usec 90\n");
  const std::optional<GroupCpu> tightened = cgroup.Read();
  ASSERT_TRUE(tightened.has_value());
  // 20000 of 100000 is 0.2, now tighter than the parent's 0.5. The counters move along with the
  // limit, so usage becomes 3000 although the parent's file still says 9000.
  EXPECT_DOUBLE_EQ(tightened->allottedCores, 0.2);
  EXPECT_EQ(tightened->usedUs, 3000);

  // Garbage in the limit's counters: no figure rather than a wrong one.
  tree.Write("cg/pod/relay/cpu.stat", "usage_usec 3000\nusage_usec 3000\n");
  EXPECT_FALSE(cgroup.Read().has_value());
}

TEST(CgroupCpu, CountsTheGroupsUseOnlyWhereTheCountersAreOfTheSameGroup) {
  FixtureTree tree;
  tree.PlaceIn(false, "/relay");
  tree.Write("cg/relay/cpu.cfs_quota_us", "40000\n");
  tree.Write("cg/relay/cpu.cfs_period_us", "100000\n");
  tree.Write("cg/relay/cpu.stat", "nr_periods 8\nnr_throttled 3\nthrottled_time 5000000\n");
  // A quota of -1 means the root sets no limit, so the walk upwards ends with the 0.4 of /relay.
  tree.Write("cg/cpu.cfs_quota_us", "-1\n");
  tree.Write("cg/cpu.cfs_period_us", "100000\n");
  {
    // cpuacct mounted apart from cpu: the group's use is not known, this process's is.
    CgroupCpu cgroup(tree.Proc());
    const std::optional<GroupCpu> read = cgroup.Read();
    ASSERT_TRUE(read.has_value()) << cgroup.Description();
    EXPECT_DOUBLE_EQ(read->allottedCores, 0.4);
    // The 5000000 in cpu.stat is in nanoseconds, hence 5000 microseconds.
    EXPECT_EQ(read->throttledUs, 5000);
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    // The clock is sampled after Read(), and a process's CPU time only grows, so it is an upper
    // bound for a figure taken from this process.
    EXPECT_LE(read->usedUs, own.tv_sec * 1000000 + own.tv_nsec / 1000);
    EXPECT_GT(read->usedUs, 0);
  }
  tree.Write("cg/relay/cpuacct.usage", "77000000000\n");
  CgroupCpu cgroup(tree.Proc());
  const std::optional<GroupCpu> read = cgroup.Read();
  ASSERT_TRUE(read.has_value());
  // With cpuacct.usage beside the quota files, the group's own figure is used: 77000000000
  // nanoseconds are 77000000 microseconds, far more than this test could have used itself.
  EXPECT_EQ(read->usedUs, 77000000);
}

// The old group's usage is set far above the new one's, 999999999 against 100, so a difference
// taken across the move would be hugely negative.
TEST(CgroupCpu, FollowsTheProcessIntoAnotherGroupAndStartsOverThere) {
  FixtureTree tree;
  tree.PlaceIn(true, "/");
  tree.Write("cg/cpu.stat", "usage_usec 999999999\n");
  tree.Write("cg/limited/cpu.max", "25000 100000\n");
  tree.Write("cg/limited/cpu.stat", "usage_usec 100\n");
  CgroupCpu cgroup(tree.Proc());
  EXPECT_FALSE(cgroup.Read().has_value()) << "the root has no limit";
  EXPECT_NE(cgroup.Description().find("none over"), std::string::npos) << cgroup.Description();

  tree.Write("proc/cgroup", "0::/limited\n");
  // The first Read() after the move gives nothing and the next one gives the new group's figures.
  // The number of calls is therefore part of the test: another Read() in between would use up the
  // empty one.
  EXPECT_FALSE(cgroup.Read().has_value()) << "a new group's counters do not continue the old one's";
  const std::optional<GroupCpu> read = cgroup.Read();
  ASSERT_TRUE(read.has_value()) << cgroup.Description();
  EXPECT_DOUBLE_EQ(read->allottedCores, 0.25);
  EXPECT_EQ(read->usedUs, 100);
}

// At first the directory standing in for /proc/self is empty, so there is neither a group nor a
// mount to look up; Read() reports this as no figure.
TEST(CgroupCpu, WithoutTheFilesThereIsNoLimit) {
  FixtureTree tree;
  CgroupCpu missing(tree.Proc());
  EXPECT_FALSE(missing.Read().has_value());
  tree.Write("proc/cgroup", std::string(20000, 'x'));
  CgroupCpu oversized(tree.Proc());
  EXPECT_FALSE(oversized.Read().has_value());
}
#endif

// A serving thread running runShare of a core, never kept waiting for it, in a group
// allotted cores; the group used groupShare of a core. A second of 1 ms rounds.
TEST(LoadMeter, UnderACpuLimitTheShareOfTheLimitUsedIsTheBusyShare) {
  // The expected busy share is the larger of the thread's own share and the group's use divided by
  // its allotment. A group using 0.30 of an allotted 0.4 gives 0.75, above the thread's 0.10; 0.70
  // of two cores gives only 0.35, so the thread's 0.70 stands and fromLimit is false.
  struct Case {
    const char* name;
    double runShare, groupShare, cores;
    double busy;
    bool fromLimit;
    RoomLimit atFiftyFive;
  };
  for (const Case& c : {
           Case{"a core of its own", 0.40, 0.40, 0, 0.40, false, RoomLimit::None},
           Case{"at its limit the thread looks 40% busy", 0.40, 0.40, 0.4, 1.0, true, RoomLimit::Busy},
           Case{"half its limit", 0.20, 0.20, 0.4, 0.5, true, RoomLimit::None},
           Case{"another process of the group uses the rest", 0.10, 0.30, 0.4, 0.75, true, RoomLimit::Busy},
           Case{"a limit of two cores leaves the thread's share", 0.70, 0.70, 2.0, 0.70, false, RoomLimit::Busy},
       }) {
    // The meter's callbacks read these two by reference, so they are declared before the meter and
    // outlive it.
    CoreTime thread{1000, 0};
    GroupCpu group{.usedUs = 5000, .allottedCores = c.cores};
    LoadMeter meter(
        500000, [&thread] { return std::optional<CoreTime>(thread); }, nullptr,
        [&] { return c.cores > 0 ? std::optional<GroupCpu>(group) : std::nullopt; });
    for (int64_t now = 1000; now <= 1000000; now += 1000) {
      thread.runningUs += static_cast<int64_t>(c.runShare * 1000);
      group.usedUs += static_cast<int64_t>(c.groupShare * 1000);
      meter.AddRound(now, static_cast<int64_t>(c.runShare * 1000));
    }
    EXPECT_NEAR(meter.BusyFraction(), c.busy, 0.02) << c.name;
    EXPECT_EQ(meter.BusyFromAllotment(), c.fromLimit) << c.name;
    const LoadReport load{.busyFraction = meter.BusyFraction(), .rooms = 100, .roomCost = 0.001};
    // The first limit is a percentage of busy time: 0.5 stays below 55 and 0.75 does not. The
    // report leaves its wait unset, so the busy share decides these rows.
    EXPECT_EQ(RoomLimitReached(load, AdmissionLimits{55, 3000}), c.atFiftyFive) << c.name;
  }
}
