#include "tests/servers/ranking/RankingTestSupport.h"

#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RankingBinary() { return ORVESSA_RANKING_BINARY; }

std::vector<std::string> UnlimitedSubmissions() {
  return {"--submissions-per-minute", "1000000"};
}

RankingServerProcess::RankingServerProcess(std::string dbPath, std::string logPrefix,
                                           std::vector<std::string> extraArguments)
    : dbPath_(std::move(dbPath)),
      logPrefix_(std::move(logPrefix)),
      extraArguments_(std::move(extraArguments)) {}

bool RankingServerProcess::Start(std::string& error) {
  if (binary_.empty()) binary_ = RankingBinary();
  std::vector<std::string> argv = {binary_, "--bind", "127.0.0.1", "--port", "0",
                                   "--db", dbPath_};
  argv.insert(argv.end(), extraArguments_.begin(), extraArguments_.end());
  if (!process_.Start(argv, OutputToFiles(logPrefix_ + ".out", logPrefix_ + ".err"))) {
    error = "cannot start " + binary_;
    return false;
  }
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch match;
    std::string output = Output();
    if (std::regex_search(output, match, listening)) {
      port_ = std::stoi(match[1]);
      return true;
    }
    if (process_.WaitFor(std::chrono::milliseconds(20))) {
      error = "the server exited before listening: " + Log();
      return false;
    }
  }
  error = "the server did not announce its port: " + Log();
  return false;
}

namespace {

}  // namespace

int ConnectLoopbackFrom(const std::string& source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// Appends what arrives within the deadline; false once the peer has closed.
bool ReadSome(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return true;
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return true;
  char buffer[4096];
  ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  into.append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

RawReply RawExchange(int port, const std::string& request, bool waitForClose,
                     std::chrono::milliseconds timeout) {
  return RawExchangeFrom("127.0.0.1", port, request, waitForClose, timeout);
}

RawReply RawExchangeFrom(const std::string& source, int port, const std::string& request,
                         bool waitForClose, std::chrono::milliseconds timeout) {
  RawReply reply;
  int fd = ConnectLoopbackFrom(source, port);
  if (fd < 0) return reply;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The server may answer and close before taking all of an oversized
  // request; what it sent back is still read.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);

  std::string data;
  bool open = true;
  size_t headEnd = std::string::npos;
  while (open && std::chrono::steady_clock::now() < deadline) {
    open = ReadSome(fd, data, deadline);
    headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos) continue;
    static const std::regex lengthHeader(R"(\r\n[Cc]ontent-[Ll]ength: *(\d+))");
    std::smatch match;
    std::string head = data.substr(0, headEnd);
    size_t length = std::regex_search(head, match, lengthHeader) ? std::stoul(match[1]) : 0;
    if (data.size() >= headEnd + 4 + length) break;
  }
  while (waitForClose && open && std::chrono::steady_clock::now() < deadline) {
    open = ReadSome(fd, data, deadline);
  }
  reply.closedByServer = !open;
  close(fd);

  if (headEnd == std::string::npos) return reply;
  reply.head = data.substr(0, headEnd);
  reply.body = data.substr(headEnd + 4);
  std::sscanf(reply.head.c_str(), "HTTP/1.%*d %d", &reply.status);
  return reply;
}

SlowRequestClients::SlowRequestClients(int port, int count, std::chrono::milliseconds interval) {
  // The feeder runs while the others still connect: a connect can take a second or more
  // when the server's backlog is full, and a connection left silent that long would test
  // the server's read timeout instead of a slow client.
  feeder_ = std::thread([this, interval] {
    using namespace std::chrono_literals;
    while (!stop_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : fds_) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      for (auto waited = 0ms; waited < interval && !stop_; waited += 10ms) {
        std::this_thread::sleep_for(10ms);
      }
    }
  });
  for (int i = 0; i < count; ++i) {
    int fd = ConnectLoopbackFrom("127.0.1." + std::to_string(i + 1), port);
    if (fd < 0) continue;
    send(fd, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL);
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.push_back(fd);
  }
}

SlowRequestClients::~SlowRequestClients() {
  stop_ = true;
  feeder_.join();
  for (int fd : fds_) close(fd);
}

std::vector<int> SlowRequestClients::fds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fds_;
}

std::string FormPost(const std::string& target, const std::string& body) {
  return "POST " + target +
         " HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "\r\n" + body;
}

std::string PercentEncodeAll(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

namespace {

std::string FindChromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::string path = std::string("/usr/bin/") + name;
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

}  // namespace

std::string DumpDomWithChromium(const ScratchFolder& dir, const std::string& url) {
  std::string chromium = FindChromium();
  if (chromium.empty()) {
    ADD_FAILURE() << "chromium is not installed (tools/install-deps.sh installs it)";
    return "";
  }
  std::string profile = dir.File("chromium-profile");
  std::filesystem::create_directories(profile);
  ChildProcess browser;
  if (!browser.Start({chromium, "--headless", "--no-sandbox", "--disable-gpu",
                      "--disable-background-networking", "--disable-component-update",
                      "--no-first-run", "--user-data-dir=" + profile, "--dump-dom", url},
                     OutputToFiles(dir.File("dom.html"), dir.File("chromium.err")))) {
    ADD_FAILURE() << "cannot start " << chromium;
    return "";
  }
  const std::optional<ChildExit> status = browser.WaitFor(std::chrono::seconds(120));
  if (!status || status->ExitCode() != 0) {
    ADD_FAILURE() << "chromium failed: " << ReadFile(dir.File("chromium.err"));
    return "";
  }
  return ReadFile(dir.File("dom.html"));
}

std::vector<StoredRow> ReadStoredRows(const std::string& dbPath) {
  std::vector<StoredRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << dbPath << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, score FROM scores ORDER BY id", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot read scores: " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.push_back({std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt, 0))),
                      sqlite3_column_int64(stmt, 1)});
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

int MetricsPort(RankingServerProcess& server) {
  static const std::regex announced(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)");
  std::smatch match;
  std::string output = server.Output();
  return std::regex_search(output, match, announced) ? std::stoi(match[1]) : -1;
}


std::set<std::string> SubmitUntilKilled(RankingServerProcess& server, std::size_t count) {
  std::set<std::string> acknowledged;
  std::mutex mutex;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int client = 0; client < 6; ++client) {
    clients.emplace_back([&, client] {
      for (int i = 0; !stop; ++i) {
        std::string name = "c" + std::to_string(client) + "-" + std::to_string(i);
        RawReply reply = RawExchange(server.port(), FormPost("/contents/24/authtest.php",
                                                             "name=" + name + "&score=" + std::to_string(i)));
        if (reply.status != 200) return;  // the server is gone
        std::lock_guard<std::mutex> lock(mutex);
        acknowledged.insert(name);
      }
    });
  }
  for (int waited = 0; waited < 3000; ++waited) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (acknowledged.size() >= count) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.process().Signal(SIGKILL);
  stop = true;
  for (std::thread& t : clients) t.join();
  return acknowledged;
}
