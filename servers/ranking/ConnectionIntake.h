#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "servers/ranking/PeerAddress.h"
#include "servers/ranking/RequestFraming.h"
#include "servers/ranking/RequestLog.h"

// Limits on the connections one server holds.
struct ConnectionLimits {
  std::size_t maxConnections = 1000;
  std::size_t maxConnectionsPerAddress = 16;
  // Time a client has for a whole request, head and body, from its first byte.
  std::chrono::milliseconds requestTimeout{10000};
  // Time an open connection may sit without starting a request.
  std::chrono::milliseconds idleTimeout{5000};
  // Time an answer may wait for the client to read: for the part the
  // socket does not take at once, and for a pipelined request held while
  // earlier answers are over the output budget.
  std::chrono::milliseconds writeTimeout{2000};
  // Bytes of answers a client may leave unread (not yet acknowledged by its
  // system) before its next request is answered.
  std::size_t outputBudget = 64 * 1024;
  // The most bytes read for one request before the parser sees it: the head, and the
  // body by its request target.
  std::size_t maxHeadBytes = 16 * 1024;
  BodyLimits maxBodyBytes;
};

// A connection between requests, as the intake hands it to a worker and a
// worker hands it back.
struct OpenConnection {
  int sock = -1;
  PeerAddress peer;
  std::string buffered;     // received and not yet parsed
  std::size_t answered = 0;  // requests answered on this connection
};

// What becomes of a connection once its answer has been written.
enum class AfterAnswer {
  AwaitNext,  // wait for the next request
  Linger,     // read nothing more, drain for a while, then close
  Close,      // close
};

// Holds every open connection while its next request arrives, on one thread
// with epoll, so that a client sending slowly costs a buffer and not a
// worker. A connection goes to `dispatch` only once it holds a whole request
// (see IsRequestReady); a request not whole within the request timeout gets
// a 408 and is closed. Connections over the total or per-address limit are
// refused at once with a 503. Answers are written here too, as the client
// reads them, so a worker never waits for a client: an answer not read
// within the write timeout, or a pipelined request whose earlier answers
// stay over the output budget for that long, closes the connection. Each
// refusal and timeout is logged, at most once a second per kind. All member
// functions are thread-safe.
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

  // Takes back a connection with its answer: sends what the socket takes at
  // once and writes the rest as the client reads it, then does `after`.
  // After Linger no more is read as requests; what still arrives is drained
  // for a while so that the answer is not lost to a reset. With AwaitNext,
  // `buffered` may already hold some of the next request. Does not block.
  void Answered(OpenConnection connection, std::string answer, AfterAnswer after);

  // Closes everything held and refuses what comes later; connections handed
  // back afterwards are closed. Then joins the intake thread.
  void Stop();

 private:
  // Writing: an answer is partly unsent, or a request waits for the client
  // to read earlier answers.
  enum class Phase { Idle, Reading, Writing, Draining };
  struct Handed {
    OpenConnection connection;
    std::string unsent;
    AfterAnswer after = AfterAnswer::AwaitNext;
  };
  struct Held {
    OpenConnection connection;
    Phase phase = Phase::Idle;
    std::chrono::steady_clock::time_point deadline;
    std::size_t drained = 0;
    std::string unsent;
    AfterAnswer after = AfterAnswer::AwaitNext;
  };

  void HandBack(Handed handed);
  void Close(OpenConnection& connection);
  void Loop();
  void TakeHandedBack();
  void Hold(Handed handed);
  void Watch(int sock, std::uint32_t events);
  void OnReady(int sock, std::uint32_t events);
  void OnWritable(int sock);
  void AfterWriting(int sock);
  void DispatchIfReady(int sock);
  void CheckUnread();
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
  std::vector<Handed> inbox_;
  bool stopping_ = false;

  // Owned by the intake thread.
  std::unordered_map<int, Held> held_;
  std::chrono::steady_clock::time_point nextExpiry_;

  ThrottledLog refusedLog_{std::chrono::seconds(1)};
  ThrottledLog timeoutLog_{std::chrono::seconds(1)};
  ThrottledLog unreadLog_{std::chrono::seconds(1)};
  std::thread thread_;
};
