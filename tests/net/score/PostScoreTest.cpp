// PostScore against a real HTTP listener on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/score/PostScore.h"
#include "net/score/RankingServer.h"
#include "net/score/ScoreRequest.h"
#include "testkit/LoopbackHttpListener.h"

namespace {

using Clock = std::chrono::steady_clock;

// GoogleTest builds a new fixture for each test, so every test has its own listener, with
// connections counted from 0, and a server address already aimed at it.
class PostScoreTest : public testing::Test {
 protected:
  void SetUp() override { PointAt(Listener.Port(), 10000); }

  // Sets only host, port and reply timeout; the other fields keep their defaults. Tests call it
  // again after SetUp to change the timeout or aim at another port.
  void PointAt(int port, int replyTimeoutMs) {
    Server.Host = "127.0.0.1";
    Server.Port = port;
    Server.ReplyTimeoutMs = replyTimeoutMs;
  }

  static double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  LoopbackHttpListener Listener;
  RankingServer Server;
};

struct RequestCase {
  const char* Name;
  int Score;
  const char* Body;
};

// No answer is set here, so the expected 0 relies on a fresh listener replying with success. The
// names cover form encoding: a space becomes +, & becomes %26, each UTF-8 byte is escaped (three
// per kanji), and * - . _ pass unchanged.
TEST_F(PostScoreTest, SendsTheExactRequestBytes) {
  const RequestCase cases[] = {
      {"hana", 1234, "name=hana&score=1234"},
      {"hana", -150, "name=hana&score=-150"},
      {"Mo mo&co", 7, "name=Mo+mo%26co&score=7"},
      {"桃太郎", 0, "name=%E6%A1%83%E5%A4%AA%E9%83%8E&score=0"},
      {"a*b-c.d_e+f=g%h", 42, "name=a*b-c.d_e%2Bf%3Dg%25h&score=42"},
  };
  const std::string authority = "127.0.0.1:" + std::to_string(Listener.Port());
  // Each PostScore call opens its own connection, so the index moves on with the cases.
  std::size_t connection = 0;
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PostScore(Server, c.Score, c.Name), 0);
    std::string received;
    // Waiting for the close means the whole request has arrived before it is compared.
    ASSERT_TRUE(Listener.WaitForClose(connection++, 10000, received));
    const std::string body = c.Body;
    EXPECT_EQ(received, ExpectedScoreRequest(authority, body));
  }
  // Ties the first case to the literal Content-Length: 20 in the next test: 9 bytes of name=hana,
  // the &, and 10 of score=1234.
  EXPECT_EQ(std::string(cases[0].Body).size(), 20u);
}

// Only builds the text, without a connection. Port keeps its default, so neither the request line
// nor Host shows one, unlike the listener's address above.
TEST(ScoreRequestTest, DefaultPortIsLeftOutOfTheAddress) {
  RankingServer server;
  server.Host = "ranking.example";
  EXPECT_EQ(BuildScoreRequest(server, "hana", 1234),
            "POST http://ranking.example/contents/24/authtest.php HTTP/1.1\r\n"
            "Host: ranking.example\r\n"
            "Content-Length: 20\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "\r\n"
            "name=hana&score=1234");
}

struct ReplyCase {
  const char* Label;
  std::string Reply;
  int Expected;
};

// A 1xx reply is only interim: followed by a 200 it succeeds, alone it fails. The endless status
// line fails although its 200 is readable, because the line never ends.
TEST_F(PostScoreTest, OnlyATwoHundredStatusIsSuccess) {
  const ReplyCase cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK", 0},
      {"204 over HTTP/1.0", "HTTP/1.0 204 No Content\r\n\r\n", 0},
      {"100 then 200", "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 0},
      {"200 with a megabyte body",
       "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + std::string(1048576, 'x'), 0},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", -1},
      {"404", "HTTP/1.1 404 Not Found\r\n\r\n", -1},
      {"301", "HTTP/1.1 301 Moved Permanently\r\nLocation: /\r\n\r\n", -1},
      {"100 alone", "HTTP/1.1 100 Continue\r\n\r\n", -1},
      {"not HTTP", "hello there\r\n", -1},
      {"endless status line", "HTTP/1.1 200 " + std::string(100000, 'O'), -1},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Limits how long a case can wait when its reply never brings a final status.
    PointAt(Listener.Port(), 2000);
    Listener.SetAnswer(LoopbackHttpListener::Answer::Reply, c.Reply);
    EXPECT_EQ(PostScore(Server, 1234, "hana"), c.Expected);
  }
}

TEST_F(PostScoreTest, SilentServerFailsAfterTheReplyTimeout) {
  PointAt(Listener.Port(), 1500);
  Listener.SetAnswer(LoopbackHttpListener::Answer::Silence);
  const auto start = Clock::now();
  EXPECT_EQ(PostScore(Server, 1234, "hana"), -1);
  // Slightly under the 1.5 seconds configured, to leave room for timer rounding.
  EXPECT_GE(SecondsSince(start), 1.4);
  std::string received;
  // Shows that the request did go out, so the failure came from waiting for the reply.
  EXPECT_TRUE(Listener.WaitForRequest(0, 5000, received));
}

TEST_F(PostScoreTest, ServerClosingWithoutAnswerFailsWithoutWaitingOut) {
  PointAt(Listener.Port(), 60000);
  Listener.SetAnswer(LoopbackHttpListener::Answer::Close);
  const auto start = Clock::now();
  EXPECT_EQ(PostScore(Server, 1234, "hana"), -1);
  // Half the reply timeout: passing proves the close itself ended the wait.
  EXPECT_LT(SecondsSince(start), 30.0);
}

TEST_F(PostScoreTest, RefusedConnectionFailsAtOnce) {
  int closedPort = 0;
  {
    // Borrows a port and gives it up at the end of the scope, leaving a number where nothing
    // should be listening.
    LoopbackHttpListener gone;
    closedPort = gone.Port();
  }
  PointAt(closedPort, 60000);
  const auto start = Clock::now();
  EXPECT_EQ(PostScore(Server, 1234, "hana"), -1);
  EXPECT_LT(SecondsSince(start), 30.0);
}

TEST_F(PostScoreTest, EmptyNameSendsNothing) {
  EXPECT_EQ(PostScore(Server, 1234, ""), -1);
  // The empty name is turned down before any connection is made.
  EXPECT_EQ(Listener.ConnectionCount(), 0u);
}

// Host and Port are compared only for valid rows; in the others they are fillers.
struct AddressCase {
  const char* Text;
  bool Valid;
  const char* Host;
  int Port;
};

// Without a port the result is 80; 0 and 65536 lie just outside the accepted range. A line break
// must be refused because the host is written into the request's header lines.
TEST(RankingAddressTest, AcceptsHostNamesAndPortsOnly) {
  const AddressCase cases[] = {
      {"ranking.example", true, "ranking.example", 80},
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"my-host:65535", true, "my-host", 65535},
      {"", false, "", 0},
      {":8080", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:80x", false, "", 0},
      {"host name", false, "", 0},
      {"host\r\nX-Injected: 1", false, "", 0},
      {"host/path", false, "", 0},
      {"-host", false, "", 0},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.Text);
    RankingServer server;
    // A marker that exposes partial writes: host:65536 has a usable host, yet its bad port must
    // leave the server's Host as it was.
    server.Host = "unchanged";
    std::string error;
    EXPECT_EQ(ParseRankingAddress(c.Text, server, error), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(server.Host, c.Host);
      EXPECT_EQ(server.Port, c.Port);
    } else {
      EXPECT_EQ(server.Host, "unchanged");
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
