#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/common/ScrapeSupport.h"
#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

// Whole contents of a file, or "" if it cannot be read.
std::string ReadFile(const std::string& path);

// A real orvessa-ranking process on a loopback port the system chose, with
// its log in a file beside the database, started with `extraArguments`
// after the ones that choose the port and the database.
class RankingServerProcess {
 public:
  RankingServerProcess(std::string dbPath, std::string logPrefix,
                       std::vector<std::string> extraArguments = {});

  // Starts the server and waits until it announces its port. Returns false
  // with `error` describing what went wrong.
  bool Start(std::string& error);

  // Runs `binary` instead of the orvessa-ranking under test (call before Start).
  void UseBinary(std::string binary) { binary_ = std::move(binary); }

  int port() const { return port_; }
  std::string Log() const { return ReadFile(logPrefix_ + ".err"); }
  std::string Output() const { return ReadFile(logPrefix_ + ".out"); }
  ChildProcess& process() { return process_; }

 private:
  std::string dbPath_;
  std::string logPrefix_;
  std::vector<std::string> extraArguments_;
  std::string binary_;
  ChildProcess process_;
  int port_ = -1;
};

// What came back for one raw request.
struct RawReply {
  int status = 0;          // 0 when no status line arrived
  std::string head;        // status line and headers
  std::string body;
  bool closedByServer = false;  // the server closed the connection after answering
};

// Connects to 127.0.0.1:port, sends `request` byte for byte and reads one
// answer. With `waitForClose` it then keeps reading until the server closes
// or the timeout passes.
RawReply RawExchange(int port, const std::string& request, bool waitForClose = false,
                     std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The same from a chosen loopback address (any of 127.0.0.0/8), so that a
// test can be several clients as the server's per-address limits see them.
RawReply RawExchangeFrom(const std::string& source, int port, const std::string& request,
                         bool waitForClose = false,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15));

// A TCP connection to 127.0.0.1:port from `source`; -1 on failure.
int ConnectLoopbackFrom(const std::string& source, int port);

// Connections that start a request and then send one byte of it every
// `interval`, each from its own address (127.0.1.1, 127.0.1.2, ...), as a
// slow-request attack spread over many machines does. Closed on destruction.
class SlowRequestClients {
 public:
  SlowRequestClients(int port, int count, std::chrono::milliseconds interval);
  ~SlowRequestClients();
  SlowRequestClients(const SlowRequestClients&) = delete;
  SlowRequestClients& operator=(const SlowRequestClients&) = delete;

  // The connections that could be opened.
  std::vector<int> fds() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

// A complete POST as the game writes it; `target` is the request target.
std::string FormPost(const std::string& target, const std::string& body);

// Percent-encodes every byte but ASCII letters and digits, as a form does.
std::string PercentEncodeAll(const std::string& text);

struct StoredRow {
  std::string name;
  long long score;
};

// Reads the scores table of the database file directly, in insertion order.
// Fails the current test if the file cannot be read.
std::vector<StoredRow> ReadStoredRows(const std::string& dbPath);

// Loads `url` in Debian's chromium, headless with a fresh profile inside
// `dir`, and returns the DOM it serialises once the page has loaded; "" with
// a test failure if the browser is missing or fails.
std::string DumpDomWithChromium(const ScratchFolder& dir, const std::string& url);

// Arguments lifting the submission rate limit, for tests that store many
// scores from one address.
std::vector<std::string> UnlimitedSubmissions();

// The port a server started with --metrics-bind 127.0.0.1:0 printed for its metrics, or -1.
int MetricsPort(RankingServerProcess& server);

// Six clients keep submitting distinct names to `server` until at least `count` are
// answered 200, then the server is killed with SIGKILL, so that the kill lands in the
// middle of commits of many rows at once. Returns the names answered 200; fewer than
// `count` if the server stopped answering first.
std::set<std::string> SubmitUntilKilled(RankingServerProcess& server, std::size_t count);

// The path of the orvessa-ranking binary under test.
std::string RankingBinary();
