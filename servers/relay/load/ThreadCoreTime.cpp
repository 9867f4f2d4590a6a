/*
 * Reads the kernel's per-thread scheduling counters through one descriptor kept open and converts
 * them to microseconds, giving up for good after the first failed read or parse.
 */
#include "servers/relay/load/ThreadCoreTime.h"

#include <charconv>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

namespace orv::relay_server {
#endif

std::optional<CoreTime> ParseSchedStat(std::string_view line) {
  int64_t fields[2] = {0, 0};
  const char* at = line.data();
  const char* end = line.data() + line.size();
  for (int64_t& field : fields) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, field);
    // A negative or overflowing number rejects the whole line, as does a missing one.
    if (error != std::errc() || next == at || field < 0) return std::nullopt;
    at = next;
    if (at < end && *at != ' ' && *at != '\n') return std::nullopt;
  }
  // Nanoseconds to whole microseconds, rounded down: 1999 becomes 1.
  return CoreTime{fields[0] / 1000, fields[1] / 1000};
}

#ifdef __linux__

ThreadCoreTime::~ThreadCoreTime() {
  if (fd_ >= 0) close(fd_);
}

std::optional<CoreTime> ThreadCoreTime::Read() {
  if (unavailable_) return std::nullopt;
  // The path resolves to the calling thread when it is opened, so later calls from another thread
  // would still read the first one's counters.
  if (fd_ < 0) fd_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  char line[128];
  const ssize_t n = fd_ >= 0 ? pread(fd_, line, sizeof line, 0) : -1;
  const std::optional<CoreTime> time = n > 0 ? ParseSchedStat(std::string_view(line, static_cast<size_t>(n))) : std::nullopt;
  // A kernel without the counters does not grow them later.
  unavailable_ = !time.has_value();
  return time;
}

#else

ThreadCoreTime::~ThreadCoreTime() = default;

std::optional<CoreTime> ThreadCoreTime::Read() { return std::nullopt; }

#endif

}  // namespace orv::relay_server
