#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "servers/common/StructuredLog.h"

// The server's log on standard error: one line per refused or failed request,
// "TIME PEER \"REQUEST\" STATUS REASON", or with --log-format json an object with
// the event "request_refused" (4xx) or "request_failed" (5xx) and those fields.
// Thread-safe.
void WriteLogLine(const std::string& peer, const std::string& request, int status,
                  std::string reason);

// Request targets and reasons come from the network: control bytes are
// escaped so that one request always makes exactly one log line.
std::string ForLog(const std::string& text, std::size_t limit = 200);

// For events a flood can repeat thousands of times a second (connections over
// a limit): at most one line per interval, saying how many were left out.
// Thread-safe.
class ThrottledLog {
 public:
  explicit ThrottledLog(std::chrono::milliseconds interval) : interval_(interval) {}

  // Writes the line now, or counts it into the next line written.
  void Write(const std::string& peer, const std::string& request, int status,
             const std::string& reason);

 private:
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point lastLine_{};
  std::size_t suppressed_ = 0;
};

// A line about the server itself: "orvessa-ranking TEXT" on standard output,
// "orvessa-ranking: TEXT" on standard error, or in JSON the event and fields.
// Thread-safe.
void WriteServerLine(std::FILE* stream, LogLevel level, const std::string& event, const std::string& text,
                     const LogFields& fields);
