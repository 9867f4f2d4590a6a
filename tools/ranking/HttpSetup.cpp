/*
 * Gives an httplib server its worker pool, timeouts, body limits, error texts and failure log. A
 * request first passes the body check, which can answer it before the body is read; errors without
 * a text of their own get a default reason, and exceptions become a 500. The logger then turns
 * every answer of 400 or above into one line on standard error. Extra detail for that line travels
 * in a thread-local string, so it must be set on the thread that handles the request.
 */
#include "tools/ranking/HttpSetup.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

thread_local std::string logDetail;

// Uses gmtime_r with a local struct because several workers may log at once, and gmtime would
// share one.
std::string UtcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

// Request targets and reasons come from the network: control bytes are
// escaped so that one request always makes exactly one log line.
std::string ForLog(const std::string& text, std::size_t limit = 200) {
  std::string out;
  // The limit counts input bytes, not output: 200 control bytes become 800 characters.
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The quote and the backslash are escaped as well, because the log line puts the request in
    // quotes and marks escapes with a backslash. A newline comes out as \x0A.
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

// Used where no handler wrote a reason. A status not listed falls back by class: 503 gives "server
// error", 403 "request refused".
const char* DefaultReason(int status) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 411: return "a Content-Length is required";
    case 413: return "request body too large";
    case 414: return "request target too long";
    case 415: return "unsupported content type";
    default: return status >= 500 ? "server error" : "request refused";
  }
}

void LogFailure(const httplib::Request& req, const httplib::Response& res) {
  std::string request = req.method.empty() ? std::string("<unreadable request>")
                                           : req.method + " " + req.target;
  // The answer's own text serves as the reason. Reply ends it with a newline, which would
  // otherwise show up in the log as an escape.
  std::string reason = res.body;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  if (!logDetail.empty()) reason += " (" + logDetail + ")";
  // Cleared once used, so the next failure on this worker does not repeat it.
  logDetail.clear();

  std::string line = UtcNow() + " " + ForLog(req.remote_addr) + ":" +
                     std::to_string(req.remote_port) + " \"" + ForLog(request) + "\" " +
                     std::to_string(res.status) + " " + ForLog(reason, 400) + "\n";
  // One mutex for all workers keeps their lines whole. The line is built beforehand, so the lock
  // covers only the output.
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Handled ends the request with the answer set here; Unhandled lets httplib go on to read the body
// and route.
httplib::Server::HandlerResponse CheckBodyLimits(const httplib::Request& req,
                                                 httplib::Response& res) {
  using Handled = httplib::Server::HandlerResponse;
  bool hasLength = req.has_header("Content-Length");
  if (req.has_header("Transfer-Encoding")) {
    // The game always sends a Content-Length; a chunked body could not be
    // bounded before it is read.
    Reply(res, 411, "send the body with a Content-Length, not chunked");
    res.set_header("Connection", "close");
    return Handled::Handled;
  }
  if (!hasLength) {
    // Other methods, such as GET, may come without a length and are taken to have no body.
    if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
      Reply(res, 411, DefaultReason(411));
      return Handled::Handled;
    }
    return Handled::Unhandled;
  }
  const std::string value = req.get_header_value("Content-Length");
  std::size_t length = 0;
  // The whole value must be digits: "12abc" stops early, "+5" does not parse, and a number too
  // large for size_t reports an error. A repeated header is refused too, since it would be unclear
  // which length holds.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size() ||
      req.get_header_value_count("Content-Length") != 1) {
    Reply(res, 400, "invalid Content-Length");
    // Without a valid length nobody can tell where the body ends and the next request begins, so
    // the connection cannot be reused.
    res.set_header("Connection", "close");
    return Handled::Handled;
  }
  // Exactly 1024 bytes still pass; 1025 are refused.
  if (length > kMaxBodyBytes) {
    // Refused before reading; closing the connection drops the unread rest.
    Reply(res, 413, "request body too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)");
    res.set_header("Connection", "close");
    return Handled::Handled;
  }
  return Handled::Unhandled;
}

}  // namespace

// Replaces a detail set earlier on the same thread instead of joining the two.
void SetLogDetail(std::string detail) { logDetail = std::move(detail); }

void Reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Has to run before the server starts listening, because httplib creates the worker pool at that
// point.
void ConfigureHttpServer(httplib::Server& server, std::size_t workerThreads) {
  // Each keep-alive connection holds a worker while it is open, so the pool
  // is sized for concurrent clients, not for cores.
  server.new_task_queue = [workerThreads] { return new httplib::ThreadPool(workerThreads); };
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_tcp_nodelay(true);
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Cache-Control", "no-cache"}});
  server.set_pre_routing_handler(CheckBodyLimits);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // A reason already written by a handler or by the body check is kept.
    if (res.body.empty()) Reply(res, res.status, DefaultReason(res.status));
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        try {
          // Rethrowing is how the content of an exception_ptr is reached; only types derived from
          // std::exception have a message to log.
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          SetLogDetail(e.what());
        } catch (...) {
          SetLogDetail("unknown exception");
        }
        Reply(res, 500, DefaultReason(500));
      });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    if (res.status >= 400) LogFailure(req, res);
  });
}
