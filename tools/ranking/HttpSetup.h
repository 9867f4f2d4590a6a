#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

// Largest request body accepted. A valid submission is far smaller: a name of
// 64 bytes percent-encodes to at most 192, plus "name=&score=-2147483648".
inline constexpr std::size_t kMaxBodyBytes = 1024;

// Applies what every listener of this program shares: the worker pool, the
// timeouts, the body limits checked before a body is read, a short plain-text
// reason on every error and one log line per failed request. Used by the
// ranking server and by the benchmark's constant-answer baseline so that both
// pay the same HTTP costs.
void ConfigureHttpServer(httplib::Server& server, std::size_t workerThreads);

// Adds detail (for example an SQLite message) to the log line of the request
// being handled on this thread; the client only sees the generic reason.
void SetLogDetail(std::string detail);

// Sets a plain-text answer with the given status.
void Reply(httplib::Response& res, int status, const std::string& text);
