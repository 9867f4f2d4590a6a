// The ranking server against clients that try to wear it out: slow senders,
// slow readers, connection floods and submission floods, as raw sockets from
// several loopback addresses against the real process.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

using namespace std::chrono_literals;

const std::string kPath = "/contents/24/authtest.php";
const std::string kTopRequest = "GET /api/top HTTP/1.1\r\nHost: x\r\n\r\n";

struct Server {
  explicit Server(std::vector<std::string> arguments)
      : process(dir.File("scores.db"), dir.File("server"), std::move(arguments)) {}
  ScratchFolder dir{"ranking"};
  RankingServerProcess process;
};

std::size_t CountLines(const std::string& log, const std::string& containing) {
  std::size_t count = 0;
  for (std::size_t at = log.find(containing); at != std::string::npos;
       at = log.find(containing, at + 1)) {
    ++count;
  }
  return count;
}

// Reads until the server closes or `timeout` passes; false on timeout.
bool ReadUntilClosed(int fd, std::string& received, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    char buffer[1024];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return false;
}

bool ClosedByServer(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  if (poll(&waiting, 1, 0) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

TEST(HostileClients, SlowSendersTakeNoWorkerFromHonestClients) {
  // Two workers only: if slow connections held workers, two of them would
  // shut everyone else out.
  Server server({"--threads", "2"});
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;

  SlowRequestClients slow(server.process.port(), 100, 2500ms);
  ASSERT_EQ(slow.fds().size(), 100u);
  std::this_thread::sleep_for(300ms);  // every slow request has started

  for (int i = 0; i < 10; ++i) {
    RawReply top = RawExchangeFrom("127.0.0.2", server.process.port(), kTopRequest, false, 5s);
    ASSERT_EQ(top.status, 200) << "honest read " << i << " while slow requests are open";
    RawReply post = RawExchangeFrom("127.0.0.2", server.process.port(),
                                    FormPost(kPath, "name=honest&score=" + std::to_string(i)),
                                    false, 5s);
    ASSERT_EQ(post.status, 200) << "honest submission " << i;
  }
  // The honest clients were served while the slow requests were still open,
  // not after their deadline had cleared them away.
  for (int fd : slow.fds()) EXPECT_FALSE(ClosedByServer(fd));
  EXPECT_EQ(ReadStoredRows(server.dir.File("scores.db")).size(), 10u);
}

// True once the server has closed `fd` (its end sent FIN or RST), whether or
// not what it sent before was read.
bool ClosedByServerWithin(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        info.tcpi_state != TCP_ESTABLISHED) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string Repeated(const std::string& request, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += request;
  return all;
}

const std::string kPageRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(HostileClients, ClientsThatNeverReadTheirAnswersHoldNoWorker) {
  // Two workers: were a worker to wait for a client to read, two of these
  // connections would hold both.
  Server server({"--threads", "2", "--write-timeout", "2"});
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;

  // Eight addresses, four connections each, every one asking for the page
  // a thousand times in one write and reading none of it.
  const std::string pipelined = Repeated(kPageRequest, 1000);
  std::vector<int> nonReaders;
  for (int address = 1; address <= 8; ++address) {
    for (int i = 0; i < 4; ++i) {
      int fd = ConnectLoopbackFrom("127.0.2." + std::to_string(address), server.process.port());
      ASSERT_GE(fd, 0);
      send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      nonReaders.push_back(fd);
    }
  }
  std::this_thread::sleep_for(300ms);  // their answers have piled up

  for (int i = 0; i < 7; ++i) {
    RawReply post = RawExchangeFrom("127.0.0.2", server.process.port(),
                                    FormPost(kPath, "name=honest&score=" + std::to_string(i)),
                                    false, 2s);
    ASSERT_EQ(post.status, 200) << "honest submission " << i << " among clients that never read";
  }
  for (int fd : nonReaders) {
    EXPECT_TRUE(ClosedByServerWithin(fd, 6s)) << "a client that never reads is held open";
    close(fd);
  }
  EXPECT_EQ(ReadStoredRows(server.dir.File("scores.db")).size(), 7u);
  std::string log = server.process.Log();
  std::size_t lines = CountLines(log, "answers not read within 2 s");
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LE(lines, 8u) << "one line a second at most:\n" << log;
}

TEST(HostileClients, AReaderThatFallsBehindGetsEveryAnswerOnceItReads) {
  Server server({"--output-budget", "16"});
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;

  int fd = ConnectLoopbackFrom("127.0.0.11", server.process.port());
  ASSERT_GE(fd, 0);
  const int requests = 600;
  std::string pipelined = Repeated(kPageRequest, requests - 1) +
                          "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL);
  // Far more than the budget is asked for before anything is read: the
  // requests wait for the reader, within the write timeout.
  std::this_thread::sleep_for(500ms);
  std::string received;
  ASSERT_TRUE(ReadUntilClosed(fd, received, 10s));
  close(fd);
  EXPECT_EQ(CountLines(received, "HTTP/1.1 200 OK\r\n"), static_cast<std::size_t>(requests));
  EXPECT_EQ(server.process.Log(), "");
}

TEST(HostileClients, ARequestTricklingInIsCutAtItsWholeDeadline) {
  Server server({"--request-timeout", "2"});
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;

  // One byte every 200 ms never leaves a long silence, so only a deadline
  // for the whole request ends it.
  SlowRequestClients slow(server.process.port(), 3, 200ms);
  auto start = std::chrono::steady_clock::now();
  for (int fd : slow.fds()) {
    std::string received;
    ASSERT_TRUE(ReadUntilClosed(fd, received, 10s)) << "a trickling request is held open";
    EXPECT_EQ(received.rfind("HTTP/1.1 408 ", 0), 0u) << received;
    EXPECT_NE(received.find("request not complete within 2 s"), std::string::npos) << received;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms) << "cut before its deadline";

  EXPECT_EQ(RawExchange(server.process.port(), kTopRequest).status, 200);
  std::string log = server.process.Log();
  EXPECT_GE(CountLines(log, "\" 408 request not complete within 2 s"), 1u) << log;
}

TEST(HostileClients, ConnectionsAreCappedPerAddressAndInAll) {
  Server server({"--max-connections-per-address", "4", "--max-connections", "6"});
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;
  const int port = server.process.port();

  // Connections with half a request each, checked to be held by the server.
  std::vector<int> held;
  auto holdFrom = [&](const std::string& source, int count) {
    for (int i = 0; i < count; ++i) {
      int fd = ConnectLoopbackFrom(source, port);
      ASSERT_GE(fd, 0);
      send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
      held.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    for (int fd : held) ASSERT_FALSE(ClosedByServer(fd));
  };
  holdFrom("127.0.0.6", 4);

  RawReply overAddress = RawExchangeFrom("127.0.0.6", port, kTopRequest, true, 5s);
  EXPECT_EQ(overAddress.status, 503) << overAddress.head;
  EXPECT_NE(overAddress.body.find("too many connections from this address"), std::string::npos);
  EXPECT_TRUE(overAddress.closedByServer);

  EXPECT_EQ(RawExchangeFrom("127.0.0.7", port, kTopRequest).status, 200)
      << "another address is still served";
  std::this_thread::sleep_for(200ms);  // until the server has seen that one close

  // Two more from a second address fill the server's six.
  holdFrom("127.0.0.7", 2);
  RawReply overTotal = RawExchangeFrom("127.0.0.8", port, kTopRequest, true, 5s);
  EXPECT_EQ(overTotal.status, 503) << overTotal.head;
  EXPECT_NE(overTotal.body.find("as many connections as it takes"), std::string::npos);

  // A closed connection gives its place back.
  close(held.front());
  held.erase(held.begin());
  int status = 0;
  for (int attempt = 0; attempt < 40 && status != 200; ++attempt) {
    std::this_thread::sleep_for(50ms);
    status = RawExchangeFrom("127.0.0.6", port, kTopRequest).status;
  }
  EXPECT_EQ(status, 200) << "the place of a closed connection is not given back";
  for (int fd : held) close(fd);

  std::string log = server.process.Log();
  EXPECT_GE(CountLines(log, " 503 too many connections from this address"), 1u) << log;
}

TEST(HostileClients, SubmissionsOverTheRateGet429WithRetryAfter) {
  Server server({});  // the default: 60 a minute per address
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;
  const int port = server.process.port();

  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(RawExchangeFrom("127.0.0.8", port, FormPost(kPath, "name=burst&score=1")).status, 200)
        << "submission " << i << " of a minute's allowance";
  }
  RawReply refused;
  for (int i = 0; i < 30; ++i) {
    refused = RawExchangeFrom("127.0.0.8", port, FormPost(kPath, "name=flood&score=2"));
    ASSERT_EQ(refused.status, 429) << refused.head;
  }
  std::size_t at = refused.head.find("\r\nRetry-After: ");
  ASSERT_NE(at, std::string::npos) << refused.head;
  int retryAfter = std::atoi(refused.head.c_str() + at + 15);
  EXPECT_GE(retryAfter, 1);
  EXPECT_LE(retryAfter, 60);

  EXPECT_EQ(RawExchangeFrom("127.0.0.9", port, FormPost(kPath, "name=other&score=3")).status, 200)
      << "another address has its own allowance";
  EXPECT_EQ(RawExchangeFrom("127.0.0.8", port, kTopRequest).status, 200)
      << "reading is not limited";

  std::this_thread::sleep_for(std::chrono::seconds(retryAfter) + 100ms);
  EXPECT_EQ(RawExchangeFrom("127.0.0.8", port, FormPost(kPath, "name=later&score=4")).status, 200)
      << "allowed again after Retry-After";

  std::vector<StoredRow> rows = ReadStoredRows(server.dir.File("scores.db"));
  EXPECT_EQ(rows.size(), 62u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const StoredRow& r) { return r.name == "flood"; }),
            0);
  std::string log = server.process.Log();
  std::size_t refusals = CountLines(log, "\" 429 too many scores from this address");
  EXPECT_GE(refusals, 1u) << log;
  EXPECT_LE(refusals, 2u) << "a flood of refusals is logged at most once a second:\n" << log;
}

TEST(HostileClients, KeepAliveServesPipelinedRequestsAndClosesIdleConnections) {
  Server server({"--idle-timeout", "1"});
  std::string error;
  ASSERT_TRUE(server.process.Start(error)) << error;

  int fd = ConnectLoopbackFrom("127.0.0.10", server.process.port());
  ASSERT_GE(fd, 0);
  // Two requests in one write, then a third later on the same connection.
  std::string both = kTopRequest + FormPost(kPath, "name=piped&score=5");
  send(fd, both.data(), both.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(300ms);
  send(fd, kTopRequest.data(), kTopRequest.size(), MSG_NOSIGNAL);

  std::string received;
  ASSERT_TRUE(ReadUntilClosed(fd, received, 10s)) << "an idle connection is kept open";
  close(fd);
  EXPECT_EQ(CountLines(received, "HTTP/1.1 200 OK\r\n"), 3u) << received;
  ASSERT_EQ(ReadStoredRows(server.dir.File("scores.db")).size(), 1u);
  EXPECT_EQ(server.process.Log(), "") << "closing an idle connection is not a failure";
}

}  // namespace
