#include "tests/servers/relay/CpuQuota.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Linux takes neither a period nor a quota under a millisecond.
constexpr long kShortestUs = 1000;

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Writes text to a control file in one write, as the kernel wants it; the error's text
// when refused.
bool WriteControl(const std::string& path, const std::string& text, std::string& why) {
  std::ofstream file(path);
  file << text;
  file.flush();
  if (file) return true;
  why = "cannot write \"" + text + "\" to " + path + ": " + std::strerror(errno);
  return false;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::unique_ptr<CpuQuota> CpuQuota::Create(double share, std::string& why) {
  if (!(share > 0 && share <= 1)) {
    why = "the share must be above 0 and at most 1";
    return nullptr;
  }
  const long periodUs = std::max(kShortestUs, std::lround(std::ceil(kShortestUs / share)));
  const long quotaUs = std::max(kShortestUs, std::lround(share * static_cast<double>(periodUs)));
  const std::string name = "orvessa-relay-bench-" + std::to_string(getpid());
  const bool v2 = Exists("/sys/fs/cgroup/cgroup.controllers");
  const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu";
  if (!v2 && !Exists(root + "/cpu.cfs_quota_us")) {
    why = "neither cgroup v2 (/sys/fs/cgroup/cgroup.controllers) nor the v1 CPU controller (" + root +
          "/cpu.cfs_quota_us) is there";
    return nullptr;
  }
  // The v2 controller must be handed down to the groups below the root first.
  if (v2 && !WriteControl(root + "/cgroup.subtree_control", "+cpu", why)) return nullptr;
  const std::string directory = root + "/" + name;
  if (mkdir(directory.c_str(), 0755) != 0) {
    why = "cannot create " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<CpuQuota> quota(new CpuQuota(directory, root, v2, quotaUs, periodUs));
  const bool limited =
      v2 ? WriteControl(directory + "/cpu.max", std::to_string(quotaUs) + " " + std::to_string(periodUs), why)
         : WriteControl(directory + "/cpu.cfs_period_us", std::to_string(periodUs), why) &&
               WriteControl(directory + "/cpu.cfs_quota_us", std::to_string(quotaUs), why);
  return limited ? std::move(quota) : nullptr;
}

CpuQuota::~CpuQuota() {
  // A group is removed only once empty: whatever still runs in it goes back to the root.
  std::string ignored;
  for (const std::string& pid : Lines(directory_ + "/cgroup.procs")) {
    WriteControl(parent_ + "/cgroup.procs", pid, ignored);
  }
  rmdir(directory_.c_str());
}

bool CpuQuota::Add(pid_t pid) const {
  std::string ignored;
  return WriteControl(directory_ + "/cgroup.procs", std::to_string(pid), ignored);
}

std::string CpuQuota::Text() const {
  std::ostringstream text;
  text << std::lround(100.0 * static_cast<double>(quotaUs_) / static_cast<double>(periodUs_)) << "% of a core: "
       << quotaUs_ << " us every " << periodUs_ << " us (cgroup " << (v2_ ? "v2" : "v1") << " at " << directory_
       << ")";
  return text.str();
}
