#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "servers/ranking/ConnectionIntake.h"

// Largest request body accepted, unless HttpLimits::bodies names a path that takes more.
// A valid submission is far smaller: a name of 64 bytes percent-encodes to at most 192,
// plus "name=&score=-2147483648".
inline constexpr std::size_t kMaxBodyBytes = 1024;

// Largest request line plus headers. httplib itself would buffer a request
// line of any length; past this the connection is dropped.
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;

// The limits of one server: its workers and the connections it holds.
struct HttpLimits {
  // Requests handled at once. Workers only ever handle whole requests, so
  // slow clients do not take them; a few per core plus room for requests
  // waiting on the database's commit is enough.
  std::size_t workerThreads = 64;
  ConnectionLimits connections;
  // kMaxBodyBytes unless a server names a path that takes more.
  BodyLimits bodies{kMaxBodyBytes, kMaxBodyBytes, {}};
};

// httplib's server with this program's limits, shared by the ranking server
// and by the benchmark's constant-answer baseline so both pay the same HTTP
// costs: connections held by a ConnectionIntake until a whole request has
// arrived, then parsed and answered by a pool of workers; body limits checked
// from the headers before a body is read, a plain-text reason on every error
// and one log line (on standard error) per failed request.
//
// httplib's own accept loop hands each socket to the intake; everything after
// that is this class's, for what httplib 0.11 cannot do: give a request a
// whole deadline, read at most kMaxHeadBytes + kMaxBodyBytes per request,
// keep slow clients off the workers, and close a connection right after a
// refusal instead of reading the rest of an oversized body as the next
// request.
class BoundedHttpServer : public httplib::Server {
 public:
  explicit BoundedHttpServer(const HttpLimits& limits);
  ~BoundedHttpServer() override;

  // Serves on the bound socket until stop(); then closes the connections
  // waiting for a request and lets the requests being handled finish.
  // Returns false if the listener failed. Blocks.
  bool Serve();

  // Called from a handler: once its answer is written, the connection is
  // closed without reading anything more from it.
  static void CloseAfterReply();

  // Adds detail (for example an SQLite message) to the log line of the
  // request handled on this thread; the client only sees the generic reason.
  static void SetLogDetail(std::string detail);

  // Called on the worker after each answered request with the time from its
  // whole arrival to its answer. Set it before Serve.
  using RequestObserver = std::function<void(const httplib::Request&, const httplib::Response&, double seconds)>;
  void SetRequestObserver(RequestObserver observer) { requestObserver_ = std::move(observer); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void Answer(OpenConnection connection);
  void FinishConnections();

  const BodyLimits bodies_;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::unique_ptr<ConnectionIntake> intake_;
  bool finished_ = false;
  RequestObserver requestObserver_;
};

// Sets a plain-text answer with the given status.
void Reply(httplib::Response& res, int status, const std::string& text);
