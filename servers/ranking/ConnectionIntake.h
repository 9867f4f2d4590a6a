#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "servers/ranking/PeerAddress.h"
#include "servers/ranking/RequestLog.h"

// Limits on the connections one server holds.
struct ConnectionLimits {
  std::size_t maxConnections = 1000;
  std::size_t maxConnectionsPerAddress = 16;
  // Time a client has for a whole request, head and body, from its first byte.
  std::chrono::milliseconds requestTimeout{10000};
  // Time an open connection may sit without starting a request.
  std::chrono::milliseconds idleTimeout{5000};
  // The most bytes read for one request before the parser sees it.
  std::size_t maxHeadBytes = 16 * 1024;
  std::size_t maxBodyBytes = 1024;
};

// A connection between requests, as the intake hands it to a worker and a
// worker hands it back.
struct OpenConnection {
  int sock = -1;
  PeerAddress peer;
  std::string buffered;     // received and not yet parsed
  std::size_t answered = 0;  // requests answered on this connection
};

// Holds every open connection while its next request arrives, on one thread
// with epoll, so that a client sending slowly costs a buffer and not a
// worker. A connection goes to `dispatch` only once it holds a whole request
// (see IsRequestReady); a request not whole within the request timeout gets
// a 408 and is closed. Connections over the total or per-address limit are
// refused at once with a 503. Each refusal and timeout is logged, at most
// once a second per kind. All member functions are thread-safe.
class ConnectionIntake {
 public:
  using Dispatch = std::function<void(OpenConnection)>;

  // Starts the intake thread. `dispatch` is called on it and must not block.
  ConnectionIntake(const ConnectionLimits& limits, Dispatch dispatch);
  // Stops and closes every connection still held.
  ~ConnectionIntake();

  ConnectionIntake(const ConnectionIntake&) = delete;
  ConnectionIntake& operator=(const ConnectionIntake&) = delete;

  // Takes ownership of a freshly accepted socket. Does not block.
  void Admit(int sock);

  // Takes back a connection whose answer is written, to wait for its next
  // request (`buffered` may already hold some of it).
  void AwaitNext(OpenConnection connection);

  // Takes back a connection after a refusal: no more is read as requests;
  // what still arrives is drained for a while so that the answer is not
  // lost to a reset, then the connection closes.
  void CloseLingering(OpenConnection connection);

  // Closes a connection now.
  void Close(OpenConnection& connection);

  // Closes everything held and refuses what comes later; connections handed
  // back afterwards are closed. Then joins the intake thread.
  void Stop();

 private:
  enum class Phase { Idle, Reading, Draining };
  struct Held {
    OpenConnection connection;
    Phase phase = Phase::Idle;
    std::chrono::steady_clock::time_point deadline;
    std::size_t drained = 0;
  };

  void Loop();
  void TakeHandedBack();
  void Hold(OpenConnection connection, Phase phase);
  void OnReadable(int sock);
  void ReadRequestBytes(Held& held);
  void DispatchIfReady(int sock);
  void ExpireOverdue();
  void Drop(int sock);
  void Wake();
  void Release(const std::string& key);

  const ConnectionLimits limits_;
  const Dispatch dispatch_;
  int epoll_ = -1;
  int wake_ = -1;

  // Counts of open connections, wherever they are (held here or in a worker).
  std::mutex countMutex_;
  std::unordered_map<std::string, std::size_t> perAddress_;
  std::size_t total_ = 0;

  std::mutex inboxMutex_;
  std::vector<std::pair<OpenConnection, Phase>> inbox_;
  bool stopping_ = false;

  // Owned by the intake thread.
  std::unordered_map<int, Held> held_;
  std::chrono::steady_clock::time_point nextExpiry_;

  ThrottledLog refusedLog_{std::chrono::seconds(1)};
  ThrottledLog timeoutLog_{std::chrono::seconds(1)};
  std::thread thread_;
};
