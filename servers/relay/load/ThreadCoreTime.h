// The time a thread has spent running on a core and waiting for one, as the kernel counts
// them. Waiting is what a shared machine costs a server beyond its own work: the thread
// could run, but another process holds the core, and every datagram it has not read yet
// ages meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::relay_server {

struct CoreTime {
  int64_t runningUs = 0;
  int64_t waitingUs = 0;  // runnable, on a run queue, but not on a core
};

// The first two fields of Linux's schedstat line ("<running ns> <waiting ns> <timeslices>").
// Nullopt for anything else.
std::optional<CoreTime> ParseSchedStat(std::string_view line);

// The counters of the thread that first reads them: Linux's /proc/thread-self/schedstat,
// kept open. Elsewhere, or where the kernel does not count, Read() gives nullopt and the
// load is measured from the serving loop alone.
class ThreadCoreTime {
 public:
  ThreadCoreTime() = default;
  ~ThreadCoreTime();
  ThreadCoreTime(const ThreadCoreTime&) = delete;
  ThreadCoreTime& operator=(const ThreadCoreTime&) = delete;

  // The counters so far. Never blocks; nullopt when they cannot be read.
  std::optional<CoreTime> Read();

 private:
  int fd_ = -1;
  bool unavailable_ = false;
};

}  // namespace orv::relay_server
