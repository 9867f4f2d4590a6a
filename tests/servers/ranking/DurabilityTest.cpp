// What survives the ranking server's end: SIGKILL after an answer, a clean
// stop, and start-up against a database it must not touch.

#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

const std::string kPath = "/contents/24/authtest.php";

// Kills the server under load and starts a second one on the same database. The check runs one way
// only: a stored row nobody was told about is fine, since the kill can fall between the write and
// its answer.
TEST(RankingDurability, EveryAcknowledgedScoreSurvivesSigkill) {
  ScratchFolder dir{"ranking"};
  const std::string db = dir.File("scores.db");
  std::set<std::string> acknowledged;
  {
    // The default allowance of 60 submissions a minute per address would answer 429 long before
    // 300 scores were accepted.
    RankingServerProcess server(db, dir.File("first"), UnlimitedSubmissions());
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;

    acknowledged = SubmitUntilKilled(server, 300);
    // Death by signal must be confirmed: after an orderly exit the test would say nothing about
    // SIGKILL.
    const std::optional<ChildExit> status = server.process().WaitFor(std::chrono::seconds(10));
    ASSERT_TRUE(status && status->Signalled());
  }
  // Without this floor, an empty set would let the loop below pass with nothing checked.
  ASSERT_GE(acknowledged.size(), 300u);

  // Starting again comes before reading the rows, so the server must also accept the database as
  // the kill left it.
  RankingServerProcess restarted(db, dir.File("second"));
  std::string error;
  ASSERT_TRUE(restarted.Start(error)) << error;
  std::set<std::string> stored;
  for (const StoredRow& row : ReadStoredRows(db)) stored.insert(row.name);
  for (const std::string& name : acknowledged) {
    EXPECT_TRUE(stored.count(name)) << name << " was answered 200 but is lost";
  }
}

// The parameter is the signal number sent to the server.
class RankingStop : public ::testing::TestWithParam<int> {};

TEST_P(RankingStop, StopsCleanlyOnSignalAndKeepsTheScores) {
  ScratchFolder dir{"ranking"};
  const std::string db = dir.File("scores.db");
  RankingServerProcess server(db, dir.File("server"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  ASSERT_EQ(RawExchange(server.port(), FormPost(kPath, "name=kept&score=42")).status, 200);

  ASSERT_TRUE(server.process().Signal(GetParam()));
  const std::optional<ChildExit> status = server.process().WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status) << "the server did not stop";
  // A signal left to its default action would end the process as signalled, so a normal exit with
  // code 0 shows that the server handled it.
  ASSERT_TRUE(status->Exited());
  EXPECT_EQ(status->ExitCode(), 0);
  EXPECT_NE(server.Output().find("stopped"), std::string::npos);

  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(handle);

  std::vector<StoredRow> rows = ReadStoredRows(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "kept");
}

// The lambda puts the signal's name into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Signals, RankingStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& signalCase) { return signalCase.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// One command line and database state with the exit it must lead to: 0 for help, 2 for a rejected
// option, 1 for a database that cannot be used.
struct BadStart {
  const char* label;
  std::vector<std::string> extraArgs;   // after the binary
  std::string dbContents;               // written first when not empty
  const char* sqlFirst;                 // run on the database first when not null
  int exitCode;
  const char* message;                  // expected in the output
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const BadStart& startCase, std::ostream* out) { *out << startCase.label; }

class RankingStartUp : public ::testing::TestWithParam<BadStart> {};

TEST_P(RankingStartUp, ExitsWithAClearMessage) {
  const BadStart& c = GetParam();
  ScratchFolder dir{"ranking"};
  const std::string db = dir.File("scores.db");
  // With empty contents no file is created here, so the server meets a path where nothing exists
  // yet.
  if (!c.dbContents.empty()) std::ofstream(db, std::ios::binary) << c.dbContents;
  if (c.sqlFirst != nullptr) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, c.sqlFirst, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
  }
  std::vector<std::string> argv = {RankingBinary(), "--bind", "127.0.0.1", "--port", "0",
                                   "--db", db};
  // The case's arguments go last, so they can repeat a default: "--port 70000" follows "--port 0",
  // and a second "--db" follows the scratch path. It also leaves a bare "--port" at the very end,
  // with no value after it.
  argv.insert(argv.end(), c.extraArgs.begin(), c.extraArgs.end());

  ChildProcess process;
  ASSERT_TRUE(process.Start(argv, OutputToFiles(dir.File("out"), dir.File("err"))));
  // A server that accepted its arguments would keep running, so a timeout here means the bad start
  // was not refused.
  const std::optional<ChildExit> status = process.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(status->Exited());
  EXPECT_EQ(status->ExitCode(), c.exitCode);
  // Both streams are joined, so a case fixes the message but not the stream it is written to.
  std::string output = ReadFile(dir.File("out")) + ReadFile(dir.File("err"));
  EXPECT_NE(output.find(c.message), std::string::npos) << output;
}

// Labels become part of the test names, so they must be unique and hold only letters, digits and
// underscores. Each message is a fragment searched for in the output, which leaves the wording
// around it free to change.
INSTANTIATE_TEST_SUITE_P(
    Cases, RankingStartUp,
    ::testing::Values(
        BadStart{"help", {"--help"}, "", nullptr, 0, "Usage: orvessa-ranking"},
        BadStart{"help_states_the_limits", {"--help"}, "", nullptr, 0,
                 "--submissions-per-minute N"},
        BadStart{"help_says_what_proven_means", {"--help"}, "", nullptr, 0,
                 "a score is proven when the replayed game ends with exactly"},
        BadStart{"no_clicks_allowed", {"--max-clicks-per-second", "0"}, "", nullptr, 2,
                 "--max-clicks-per-second must be"},
        BadStart{"unknown_option", {"--verbose"}, "", nullptr, 2, "unknown option '--verbose'"},
        BadStart{"port_out_of_range", {"--port", "70000"}, "", nullptr, 2, "--port must be"},
        BadStart{"port_missing_value", {"--port"}, "", nullptr, 2, "--port needs a value"},
        BadStart{"no_submissions_allowed", {"--submissions-per-minute", "0"}, "", nullptr, 2,
                 "--submissions-per-minute must be"},
        BadStart{"no_connections_allowed", {"--max-connections-per-address=0"}, "", nullptr, 2,
                 "--max-connections-per-address must be"},
        BadStart{"newer_schema", {}, "", "PRAGMA user_version = 99", 1, "schema version 99"},
        BadStart{"not_a_database", {}, std::string(4096, 'x'), nullptr, 1, "not a database"},
        BadStart{"missing_directory", {"--db", "/nonexistent-dir/scores.db"}, "", nullptr, 1,
                 "cannot open database"}),
    [](const auto& startCase) { return startCase.param.label; });

}  // namespace
