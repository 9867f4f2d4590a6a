#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

// Largest request body accepted. A valid submission is far smaller: a name of
// 64 bytes percent-encodes to at most 192, plus "name=&score=-2147483648".
inline constexpr std::size_t kMaxBodyBytes = 1024;

// Largest request line plus headers. httplib itself would buffer a request
// line of any length; past this the connection is dropped.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;

// httplib's server with this program's limits, shared by the ranking server
// and by the benchmark's constant-answer baseline so both pay the same HTTP
// costs: a worker pool sized for concurrent clients, timeouts, body limits
// checked from the headers before a body is read, a plain-text reason on
// every error and one log line (on standard error) per failed request.
//
// It runs its own keep-alive loop per connection instead of httplib's, for two
// things httplib 0.11 cannot do: read at most kMaxHeadBytes + kMaxBodyBytes
// per request, and close a connection right after a refusal instead of
// reading the rest of an oversized body as the next request.
class BoundedHttpServer : public httplib::Server {
 public:
  explicit BoundedHttpServer(std::size_t workerThreads);

  // Called from a handler: once its answer is written, the connection is
  // closed without reading anything more from it.
  static void CloseAfterReply();

  // Adds detail (for example an SQLite message) to the log line of the
  // request handled on this thread; the client only sees the generic reason.
  static void SetLogDetail(std::string detail);

 private:
  bool process_and_close_socket(socket_t sock) override;
};

// Sets a plain-text answer with the given status.
void Reply(httplib::Response& res, int status, const std::string& text);
