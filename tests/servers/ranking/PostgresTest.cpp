// The ranking on PostgreSQL, against a real server of the test's own: two ranking
// processes serving one board, one allowance per address across them, every
// acknowledged score surviving SIGKILL, readiness that follows the database, and a
// password that never reaches a log.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "tests/servers/ranking/PostgresServer.h"
#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

const std::string kPath = "/contents/24/authtest.php";

// The names in the unproven list of /api/top, best first.
std::vector<std::string> BoardNames(int port) {
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Get("/api/top?list=unproven&limit=100");
  std::vector<std::string> names;
  if (!reply || reply->status != 200) {
    ADD_FAILURE() << "GET /api/top: " << (reply ? std::to_string(reply->status) + " " + reply->body : httplib::to_string(reply.error()));
    return names;
  }
  const nlohmann::json board = nlohmann::json::parse(reply->body);
  for (const auto& entry : board["scores"]) names.push_back(entry["name"]);
  return names;
}

int Submit(int port, const std::string& name, int score) {
  return RawExchange(port, FormPost(kPath, "name=" + name + "&score=" + std::to_string(score))).status;
}

std::set<std::string> StoredNames(const std::string& uri) {
  std::set<std::string> names;
  PGconn* connection = PQconnectdb(uri.c_str());
  PGresult* result = PQexec(connection, "SELECT name FROM scores");
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
  for (int row = 0; row < PQntuples(result); ++row) names.insert(PQgetvalue(result, row, 0));
  PQclear(result);
  PQfinish(connection);
  return names;
}

class RankingOnPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool installed = false;
    if (!postgres_.Start(why, installed)) {
      if (!installed) GTEST_SKIP() << why;
      FAIL() << why;
    }
  }

  // A ranking process on the test's database; `name` tells its log files apart.
  std::unique_ptr<RankingServerProcess> Ranking(const std::string& name, std::vector<std::string> arguments = {},
                                                const std::string& uri = "") {
    auto server = std::make_unique<RankingServerProcess>(uri.empty() ? postgres_.Uri() : uri, dir_.File(name),
                                                         std::move(arguments));
    std::string error;
    EXPECT_TRUE(server->Start(error)) << error;
    return server;
  }

  PostgresServer postgres_;
  ScratchFolder dir_{"ranking-postgres"};
};

TEST_F(RankingOnPostgres, TwoProcessesServeOneBoardInOrder) {
  auto first = Ranking("first", UnlimitedSubmissions());
  auto second = Ranking("second", UnlimitedSubmissions());
  ASSERT_GT(first->port(), 0);
  ASSERT_GT(second->port(), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    // Alternate processes; scores rise, so the board is the reverse of the sending.
    ASSERT_EQ(Submit(i % 2 == 0 ? first->port() : second->port(), "p" + std::to_string(i), 100 + i), 200);
    expected.insert(expected.begin(), "p" + std::to_string(i));
    // Each process shows every score as soon as it was acknowledged by either.
    EXPECT_EQ(BoardNames(first->port()), expected) << "after " << i;
    EXPECT_EQ(BoardNames(second->port()), expected) << "after " << i;
  }
  // A tie goes to the earlier submission, whichever process took it.
  ASSERT_EQ(Submit(second->port(), "tieEarly", 500), 200);
  ASSERT_EQ(Submit(first->port(), "tieLate", 500), 200);
  for (int port : {first->port(), second->port()}) {
    std::vector<std::string> names = BoardNames(port);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "tieEarly");
    EXPECT_EQ(names[1], "tieLate");
  }
}

TEST_F(RankingOnPostgres, OneAllowancePerAddressAcrossProcesses) {
  auto first = Ranking("first", {"--submissions-per-minute", "3"});
  auto second = Ranking("second", {"--submissions-per-minute", "3"});
  EXPECT_EQ(Submit(first->port(), "a", 1), 200);
  EXPECT_EQ(Submit(second->port(), "b", 2), 200);
  EXPECT_EQ(Submit(first->port(), "c", 3), 200);
  RawReply over = RawExchange(second->port(), FormPost(kPath, "name=d&score=4"));
  EXPECT_EQ(over.status, 429);
  EXPECT_NE(over.head.find("Retry-After: "), std::string::npos) << over.head;
  EXPECT_EQ(Submit(first->port(), "e", 5), 429);
  EXPECT_EQ(StoredNames(postgres_.Uri()), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(RankingOnPostgres, EveryAcknowledgedScoreSurvivesSigkill) {
  std::set<std::string> acknowledged;
  {
    auto server = Ranking("killed", UnlimitedSubmissions());
    acknowledged = SubmitUntilKilled(*server, 300);
  }
  ASSERT_GE(acknowledged.size(), 300u);
  // The database server is killed too, as a power cut would, and started again.
  ASSERT_TRUE(postgres_.Stop());
  std::string why;
  ASSERT_TRUE(postgres_.Restart(why)) << why;
  std::set<std::string> stored = StoredNames(postgres_.Uri());
  for (const std::string& name : acknowledged) EXPECT_TRUE(stored.count(name)) << name << " was answered 200 but is lost";
  // The schema is found, not made again, by the next start.
  auto restarted = Ranking("restarted");
  EXPECT_GE(BoardNames(restarted->port()).size(), 100u);
}

TEST_F(RankingOnPostgres, ReadyOnlyWhileTheDatabaseAnswers) {
  auto server = Ranking("ready", {"--metrics-bind", "127.0.0.1:0"});
  std::smatch match;
  std::string output = server->Output();
  ASSERT_TRUE(std::regex_search(output, match, std::regex(R"(metrics on http://127\.0\.0\.1:(\d+)/)"))) << output;
  httplib::Client operations("127.0.0.1", std::stoi(match[1]));
  operations.set_read_timeout(15, 0);
  auto ready = [&] {
    auto reply = operations.Get("/readyz");
    return reply ? reply->status : 0;
  };
  EXPECT_EQ(ready(), 200);
  ASSERT_TRUE(postgres_.Stop());
  EXPECT_EQ(ready(), 503);
  EXPECT_EQ(Submit(server->port(), "lost", 1), 503);  // refused, never acknowledged
  std::string why;
  ASSERT_TRUE(postgres_.Restart(why)) << why;
  EXPECT_EQ(ready(), 200);
  EXPECT_EQ(Submit(server->port(), "back", 2), 200);
}

TEST_F(RankingOnPostgres, APasswordInTheUriNeverReachesTheLog) {
  const std::string uri =
      "postgresql://orvessa:sekrit-word@127.0.0.1:" + std::to_string(postgres_.port()) + "/ranking";
  auto server = Ranking("password", {"--log-format", "plain"}, uri);
  ASSERT_EQ(Submit(server->port(), "x", 1), 200);
  EXPECT_EQ(RawExchange(server->port(), FormPost(kPath, "name=bad&score=many")).status, 400);
  EXPECT_EQ(server->Output().find("sekrit-word"), std::string::npos) << server->Output();
  EXPECT_EQ(server->Log().find("sekrit-word"), std::string::npos) << server->Log();
  EXPECT_NE(server->Output().find("orvessa:***@"), std::string::npos) << server->Output();
}

}  // namespace
