// The ranking server as its operator sees it: the metrics after a known sequence of
// requests, readiness while the database cannot take a write, and JSON log lines.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include <signal.h>

#include "tests/servers/common/ScrapeSupport.h"
#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

class RankingOperationsTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--metrics-bind", "127.0.0.1:0"});
    server_ = std::make_unique<RankingServerProcess>(dir_.File("scores.sqlite3"), dir_.File("server"), arguments);
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    metricsPort_ = MetricsPort(*server_);
    ASSERT_GT(metricsPort_, 0) << server_->Output();
  }

  int Post(const std::string& body, const std::string& type = "application/x-www-form-urlencoded") {
    httplib::Client client("127.0.0.1", server_->port());
    auto reply = client.Post("/contents/24/authtest.php", body, type.c_str());
    return reply ? reply->status : 0;
  }

  std::string Scrape() {
    httplib::Client client("127.0.0.1", metricsPort_);
    auto reply = client.Get("/metrics");
    EXPECT_TRUE(reply);
    return reply ? reply->body : "";
  }

  int ReadyStatus() {
    httplib::Client client("127.0.0.1", metricsPort_);
    client.set_read_timeout(10, 0);
    auto reply = client.Get("/readyz");
    return reply ? reply->status : 0;
  }

  ScratchFolder dir_{"ranking-operations"};
  std::unique_ptr<RankingServerProcess> server_;
  int metricsPort_ = -1;
};

TEST_F(RankingOperationsTest, CountersMoveByExactlyWhatWasSent) {
  Start({"--submissions-per-minute", "4"});
  // Four stored, one malformed and one of the wrong type (each takes from the
  // allowance of 4 a minute), then every further one is over the rate.
  EXPECT_EQ(Post("name=a&score=1"), 200);
  EXPECT_EQ(Post("name=b&score=x"), 400);
  EXPECT_EQ(Post("name=c&score=3", "text/plain"), 415);
  EXPECT_EQ(Post("name=d&score=4"), 200);
  EXPECT_EQ(Post("name=e&score=5"), 429);
  EXPECT_EQ(Post("name=f&score=6"), 429);
  httplib::Client client("127.0.0.1", server_->port());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get("/"));
  ASSERT_TRUE(client.Get("/api/top?limit=5"));

  std::string scrape = Scrape();
  struct Expected {
    const char* series;
    double value;
  };
  for (const Expected& e : {
           Expected{"orvessa_ranking_submissions_total{result=\"stored\"}", 2},
           Expected{"orvessa_ranking_submissions_total{result=\"invalid\"}", 1},
           Expected{"orvessa_ranking_submissions_total{result=\"wrong_content_type\"}", 1},
           Expected{"orvessa_ranking_submissions_total{result=\"rate_limited\"}", 2},
           Expected{"orvessa_ranking_submissions_total{result=\"store_failed\"}", 0},
           Expected{"orvessa_ranking_http_requests_total{route=\"submit\",code=\"200\"}", 2},
           Expected{"orvessa_ranking_http_requests_total{route=\"submit\",code=\"429\"}", 2},
           Expected{"orvessa_ranking_http_requests_total{route=\"page\",code=\"200\"}", 3},
           Expected{"orvessa_ranking_http_requests_total{route=\"api_top\",code=\"200\"}", 1},
           Expected{"orvessa_ranking_http_request_duration_seconds_count{route=\"submit\"}", 6},
           Expected{"orvessa_ranking_scores", 2},
       }) {
    EXPECT_EQ(Sample(scrape, e.series), e.value) << e.series << "\n" << scrape;
  }
  // Each stored score was committed (possibly two in one batch), none failed.
  double commits = Sample(scrape, "orvessa_ranking_db_commits_total{result=\"ok\"}");
  EXPECT_GE(commits, 1);
  EXPECT_LE(commits, 2);
  EXPECT_EQ(Sample(scrape, "orvessa_ranking_db_commit_duration_seconds_count"), commits);
  std::string verdict;
  EXPECT_TRUE(PromtoolAccepts(dir_.File("scrape.txt"), scrape, verdict)) << verdict << scrape;
}

TEST_F(RankingOperationsTest, NotReadyWhileTheDatabaseCannotTakeAWrite) {
  Start({});
  EXPECT_EQ(ReadyStatus(), 200);
  // Another process holds the database's write lock, as a stuck backup would.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("scores.sqlite3").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ReadyStatus(), 503);
  httplib::Client client("127.0.0.1", metricsPort_);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);  // alive, only not ready
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(ReadyStatus(), 200);
}

TEST(RankingJsonLog, EveryLineIsOneObjectWithItsEvent) {
  ScratchFolder dir("ranking-json-log");
  ChildProcess server;
  const std::string out = dir.File("server.out"), err = dir.File("server.err");
  ASSERT_TRUE(server.Start({RankingBinary(), "--bind", "127.0.0.1", "--port", "0", "--db",
                            dir.File("scores.sqlite3"), "--log-format", "json"},
                           OutputToFiles(out, err)));
  // In JSON the announced port is a field of the "listening" event.
  int port = -1;
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (port < 0 && std::chrono::steady_clock::now() < deadline && !server.WaitFor(std::chrono::milliseconds(20))) {
    std::istringstream announced(ReadFile(out));
    while (std::getline(announced, line)) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded() && parsed.value("event", "") == "listening") {
        port = std::stoi(parsed.value("port", "-1"));
      }
    }
  }
  ASSERT_GT(port, 0) << ReadFile(out) << ReadFile(err);
  // A refused request with a name that would break a plain line.
  RawExchange(port, FormPost("/contents/24/authtest.php", "name=%E2%80%A8%0Ax&score=nope"));
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitOrKill(std::chrono::seconds(10)));
  int refused = 0;
  std::istringstream errors(ReadFile(err));
  while (std::getline(errors, line)) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
    for (const char* key : {"time", "level", "event"}) EXPECT_TRUE(parsed.contains(key)) << line;
    if (parsed["event"] == "request_refused") {
      ++refused;
      EXPECT_EQ(parsed["status"], "400");
      EXPECT_EQ(parsed["level"], "warning");
    }
  }
  EXPECT_EQ(refused, 1) << ReadFile(err);
  std::istringstream outputs(ReadFile(out));
  int outputLines = 0;
  while (std::getline(outputs, line)) {
    ++outputLines;
    EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << "not JSON: " << line;
  }
  EXPECT_EQ(outputLines, 2) << ReadFile(out);  // listening, stopped
}

}  // namespace
