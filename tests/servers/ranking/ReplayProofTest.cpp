// Replays against a real orvessa-ranking: a real headless game's replay is proven and
// shown with its mark, played back by orvessa --replay to the same count; tampered,
// missing and unmatched replays are stored or refused as they should be, and none of
// them stops the server.
#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/RulesVersion.h"
#include "net/wire/ReplayCodec.h"
#include "scene/FinishedReplay.h"
#include "tests/game/BusyGame.h"
#include "testkit/BusyGameScript.h"
#include "testkit/HeadlessRun.h"
#include "tests/servers/ranking/PostgresServer.h"
#include "tests/servers/ranking/RankingTestSupport.h"

namespace {

// --- Talking to the server ---------------------------------------------------------

std::string ReplayPost(const std::string& bytes) {
  // The body is raw binary that may hold NUL bytes, so its length comes from the string's size and
  // the parts are joined as strings, which keeps those bytes.
  return "POST /api/replay HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(bytes.size()) +
         "\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
}

int SendScore(const std::string& source, int port, const std::string& name, int score) {
  // Encoding the name byte by byte lets Japanese text and form separators arrive unchanged. The
  // result is the HTTP status, or 0 when no status line came back.
  return RawExchangeFrom(source, port,
                         FormPost("/contents/24/authtest.php",
                                  "name=" + PercentEncodeAll(name) + "&score=" + std::to_string(score)))
      .status;
}

int SendReplay(const std::string& source, int port, const std::string& bytes) {
  // The source address ties a replay to its score: a replay from an address that sent no score is
  // answered 409, so callers use one address for both.
  return RawExchangeFrom(source, port, ReplayPost(bytes)).status;
}

nlohmann::json List(int port, const std::string& list) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/api/top?limit=100&list=" + list);
  // A failed request yields an empty object, which iterates like an empty list, so JudgedEntry
  // simply polls again.
  if (!res || res->status != 200) return nlohmann::json::object();
  return nlohmann::json::parse(res->body)["scores"];
}

// The entry of name once its proof is no longer pending, from whichever list holds it;
// null when none appears within the timeout.
nlohmann::json JudgedEntry(int port, const std::string& name, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // The verdict decides which list an entry lands in, so both are searched on each round.
    for (const char* list : {"proven", "unproven"}) {
      for (const nlohmann::json& entry : List(port, list)) {
        // A score without a replay shows "none", which also counts as settled and is returned at
        // once. Callers therefore send the replay before polling, or they could get "none" for a
        // score whose replay has yet to arrive.
        if (entry["name"] == name && entry["proof"] != "pending") return entry;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

std::string Bytes(const Replay& replay) {
  std::string bytes = EncodeReplay(replay);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // must return one.
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// --- A whole game through the real binary ---------------------------------------------

// The fields of every frame the game scene ran in, in order.
std::vector<nlohmann::json> GameFrames(const HeadlessRun& run) {
  std::vector<nlohmann::json> frames;
  for (const nlohmann::json& frame : run.Frames) {
    // Frames without a scene fall back to "" and are skipped. The result screen is left out too,
    // as it differs by design: State 4 after sending, State 1 in a playback.
    if (frame.value("scene", "") == "S_Game") frames.push_back(frame["fields"]);
  }
  return frames;
}

TEST(ProvenReplay, RealGameIsProvenShownAndPlaysBackToTheSameCount) {
  ScratchFolder dir("replay");
  RankingServerProcess server(dir.File("scores.db"), dir.File("server"));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  // The fixed seed makes the run repeatable, and --ranking points the game at this test's server,
  // so the score and the replay are sent by the game itself.
  const HeadlessRun game = RunHeadless(ORVESSA_BIN, BusyGameScript("はな"), 12500,
                                       {"--seed", "11", "--ranking", "127.0.0.1:" + std::to_string(server.port())});
  ASSERT_EQ(game.ExitCode, 0) << game.Stderr;
  const long result = game.FirstFrameOf("S_Result");
  // A negative index would mean the run never reached the result screen; stopping here keeps the
  // indexing below in range.
  ASSERT_GE(result, 0);
  const int count = game.Frames[result]["ResultPeachNum"][0];
  EXPECT_GT(count, 20000) << "the game bought buildings";
  // Sending takes some frames, so the state is read 60 frames after the result screen first
  // appears.
  EXPECT_EQ(game.Fields(result + 60)["State"], 4) << "sent";

  const nlohmann::json entry = JudgedEntry(server.port(), "はな");
  ASSERT_FALSE(entry.is_null()) << server.Log();
  EXPECT_EQ(entry["proof"], "proven") << entry.dump() << server.Log();
  EXPECT_EQ(entry["proven"], true);
  EXPECT_EQ(entry["score"], count);
  ASSERT_TRUE(entry.contains("replay"));
  const nlohmann::json proven = List(server.port(), "proven");
  // The fresh database holds a single score, so it must be the one proven entry and the other list
  // must be empty.
  ASSERT_EQ(proven.size(), 1u);
  EXPECT_TRUE(List(server.port(), "unproven").empty());
  httplib::Client client("127.0.0.1", server.port());
  auto defaultList = client.Get("/api/top");
  ASSERT_TRUE(defaultList);
  EXPECT_EQ(nlohmann::json::parse(defaultList->body)["scores"], proven) << "proven scores are the default list";

  // Checks the DOM a real browser ends up with: the name sits in its own bdi element beside the
  // proven mark, and the link uses the path the API returned.
  const std::string dom = DumpDomWithChromium(dir, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
  const std::string path = entry["replay"];
  EXPECT_NE(dom.find("<bdi>はな</bdi> <span class=\"mark proven\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("href=\"" + path + "\""), std::string::npos) << dom;

  auto download = client.Get(path);
  ASSERT_TRUE(download);
  ASSERT_EQ(download->status, 200);
  Replay replay;
  ASSERT_EQ(DecodeReplay(reinterpret_cast<const uint8_t*>(download->body.data()), download->body.size(), replay),
            ReplayDecodeError::None);
  EXPECT_EQ(replay.ClaimedScore, count);
  EXPECT_EQ(replay.Name, "はな");
  const std::string file = dir.File("best.orvreplay");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the playback opens it.
  std::ofstream(file, std::ios::binary) << download->body;

  // The script is empty because the input comes from the replay file.
  const HeadlessRun playback = RunHeadless(ORVESSA_BIN, "", 11500, {"--replay", file});
  ASSERT_EQ(playback.ExitCode, 0) << playback.Stderr;
  const long playbackResult = playback.FirstFrameOf("S_Result");
  ASSERT_GE(playbackResult, 0);
  EXPECT_EQ(playback.Frames[playbackResult]["ResultPeachNum"][0], count);
  // Frame for frame the game the player played, down to the shop's scroll and each timer.
  const std::vector<nlohmann::json> played = GameFrames(game);
  const std::vector<nlohmann::json> replayed = GameFrames(playback);
  ASSERT_EQ(replayed.size(), played.size());
  // Stops at the first differing frame, since later ones would mostly differ as a consequence and
  // bury it.
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(replayed[i], played[i]) << "game frame " << i;
  // The live game had already sent after 60 frames, so 200 frames leave ample time for a playback
  // that wrongly sends to leave State 1.
  EXPECT_EQ(playback.Fields(playbackResult + 200)["State"], 1) << "the result screen waits, nothing is sent";
}

// --- Hostile replays ----------------------------------------------------------------------

// One busy game played in this process with the game's own scene, recorded as the game
// records it: the genuine replay the tampered ones are made from.
class HostileReplays : public ::testing::Test {
 protected:
  void SetUp() override {
    GameDriver driver;
    count_ = PlayBusyGame(driver);
    ASSERT_NE(FinishedReplay(), nullptr);
    // Copied while the driver that recorded it is still in scope, so the tests work on a replay of
    // their own.
    genuine_ = *FinishedReplay();
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  Replay Named(const std::string& name) const {
    // Only the name changes, so the result is still a genuine game. It has to match the name the
    // score is sent with, or the verdict is unproven for "another name".
    Replay replay = genuine_;
    replay.Name = name;
    return replay;
  }

  // Declared before server_, whose initialiser calls dir_.File, and destroyed after it, so the
  // folder outlives the server object.
  ScratchFolder dir_{"replay"};
  RankingServerProcess server_{dir_.File("scores.db"), dir_.File("server")};
  int32_t count_ = 0;
  Replay genuine_;
};

TEST_F(HostileReplays, EachIsStoredUnprovenWithItsReasonAndTheServerGoesOn) {
  struct Case {
    std::string name;
    int32_t score;
    std::string bytes;
    std::string reason;  // a part of the stored reason; empty for a proven replay
  };
  std::vector<Case> cases;
  {
    Replay higher = Named("higher");
    // The posted score and the claim agree with each other, so comparing them reveals nothing; the
    // game has to be played again. If it ends with 100, both say 101 and the reason names both
    // numbers.
    higher.ClaimedScore = count_ + 1;
    cases.push_back({"higher", count_ + 1, Bytes(higher),
                     "ends with " + std::to_string(count_) + ", not the claimed " + std::to_string(count_ + 1)});
  }
  {
    // The first click of play moved off the peach.
    Replay moved = Named("moved");
    // Skips the opening updates, then looks for the first one with the button down. The busy game
    // presses after this point, which is what ends the search.
    std::size_t i = 31 + 240;
    while (!moved.Updates[i].LeftDown) ++i;
    // X is shifted for the whole press, until the release, so that no part of the click still
    // starts on the peach.
    for (; moved.Updates[i].LeftDown; ++i) moved.Updates[i].X = 170;
    cases.push_back({"moved", count_, Bytes(moved), "the game ends with"});
  }
  const std::string cut = Bytes(Named("cut"));
  // One byte less and, in the next case, one byte more: the smallest changes that test the end of
  // the format from both sides.
  cases.push_back({"cut", count_, cut.substr(0, cut.size() - 1), "cut short"});
  cases.push_back({"padded", count_, Bytes(Named("padded")) + '\0', "bytes after the last update"});
  {
    Replay version = Named("version");
    // The rest of the replay is genuine, so the version is the one thing left to object to.
    version.RulesVersion = kRulesVersion + 1;
    cases.push_back({"version", count_, Bytes(version),
                     "rules version " + std::to_string(kRulesVersion + 1) + " is not known"});
  }
  {
    // Thirty presses in one second of play.
    Replay fast = Named("fast");
    // Even updates press and odd ones release: 1000 down, 1001 up, and so on to 1059, which makes
    // 30 presses in 60 updates.
    for (std::size_t i = 1000; i < 1060; ++i) fast.Updates[i].LeftDown = i % 2 == 0;
    cases.push_back({"fast", count_, Bytes(fast), "clicks within one second, over the 20"});
  }
  {
    std::string atCap = Bytes(Named("atcap"));
    // Exactly at the cap the upload is still accepted with 202, and the judging then objects to
    // the zero padding. The overcap case below goes one byte further.
    atCap.resize(kReplayMaxBytes, '\0');
    cases.push_back({"atcap", count_, atCap, "bytes after the last update"});
  }
  {
    // A fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    cases.push_back({"garbage", count_, garbage, "not a replay"});
  }
  // The score is sent as "othername" from the same address, so the replay is accepted at first and
  // the mismatch surfaces in the judging.
  cases.push_back({"othername", count_, Bytes(Named("someone else")), "another name"});
  // The control: an unaltered game is proven, so the refusals above come from the changes and not
  // from the recording.
  cases.push_back({"genuine", count_, Bytes(Named("genuine")), ""});

  // Each from an address of its own, as different players are.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string source = "127.0.3." + std::to_string(i + 1);
    ASSERT_EQ(SendScore(source, server_.port(), cases[i].name, cases[i].score), 200) << cases[i].name;
    // 202 says only that the replay was taken for judging, so even garbage gets it. The verdicts
    // are read in the next loop.
    EXPECT_EQ(SendReplay(source, server_.port(), cases[i].bytes), 202) << cases[i].name;
  }
  // Verdicts are read after everything is sent. The genuine replay went last, so it is proven only
  // if the server got past the nine bad ones.
  for (const Case& c : cases) {
    const nlohmann::json entry = JudgedEntry(server_.port(), c.name);
    ASSERT_FALSE(entry.is_null()) << c.name << server_.Log();
    if (c.reason.empty()) {
      EXPECT_EQ(entry["proof"], "proven") << c.name << entry.dump();
      continue;
    }
    EXPECT_EQ(entry["proof"], "unproven") << c.name;
    EXPECT_NE(entry.value("reason", "").find(c.reason), std::string::npos) << c.name << ": " << entry.dump();
    EXPECT_FALSE(entry.contains("replay")) << "only proven replays are offered";
  }

  // One byte over the cap is refused before it is stored; the score stays without one.
  const std::string source = "127.0.3.200";
  ASSERT_EQ(SendScore(source, server_.port(), "overcap", count_), 200);
  std::string overCap = Bytes(Named("overcap"));
  overCap.resize(kReplayMaxBytes + 1, '\0');
  EXPECT_EQ(SendReplay(source, server_.port(), overCap), 413);
  const nlohmann::json entry = JudgedEntry(server_.port(), "overcap");
  ASSERT_FALSE(entry.is_null());
  // "none" and not "unproven": no replay was kept, so there was nothing to judge.
  EXPECT_EQ(entry["proof"], "none");
}

TEST_F(HostileReplays, TheClickLimitIsTheServersSetting) {
  // The same recording is proven by the fixture's server under the limit of 20. Its 16 clicks in
  // one second exceed 15, so the option alone changes the verdict.
  RankingServerProcess strict(dir_.File("strict.db"), dir_.File("strict"), {"--max-clicks-per-second", "15"});
  std::string error;
  ASSERT_TRUE(strict.Start(error)) << error;
  ASSERT_EQ(SendScore("127.0.6.1", strict.port(), "busy", count_), 200);
  ASSERT_EQ(SendReplay("127.0.6.1", strict.port(), Bytes(Named("busy"))), 202);
  const nlohmann::json entry = JudgedEntry(strict.port(), "busy");
  ASSERT_FALSE(entry.is_null());
  // Fifteen clicks a second on the peach, and in some second a drag from the shop too.
  EXPECT_EQ(entry["proof"], "unproven");
  EXPECT_EQ(entry.value("reason", ""), "16 clicks within one second, over the 15 a person reaches");
}

TEST_F(HostileReplays, ProofsAreCountedForTheOperator) {
  RankingServerProcess watched(dir_.File("watched.db"), dir_.File("watched"), {"--metrics-bind", "127.0.0.1:0"});
  std::string error;
  ASSERT_TRUE(watched.Start(error)) << error;
  const int metricsPort = MetricsPort(watched);
  ASSERT_GT(metricsPort, 0) << watched.Output();
  Replay higher = Named("higher");
  higher.ClaimedScore = count_ + 1;
  ASSERT_EQ(SendScore("127.0.7.1", watched.port(), "genuine", count_), 200);
  ASSERT_EQ(SendReplay("127.0.7.1", watched.port(), Bytes(Named("genuine"))), 202);
  ASSERT_EQ(SendScore("127.0.7.2", watched.port(), "higher", count_ + 1), 200);
  ASSERT_EQ(SendReplay("127.0.7.2", watched.port(), Bytes(higher)), 202);
  // No score came from this address, so this counts as a request with code 409 but not as a judged
  // replay.
  EXPECT_EQ(SendReplay("127.0.7.3", watched.port(), Bytes(Named("alone"))), 409);
  // Both verdicts must be in before the scrape, or the pending gauge could still be above 0 and
  // the judged totals too low.
  ASSERT_FALSE(JudgedEntry(watched.port(), "genuine").is_null());
  ASSERT_FALSE(JudgedEntry(watched.port(), "higher").is_null());

  httplib::Client client("127.0.0.1", metricsPort);
  auto scrape = client.Get("/metrics");
  ASSERT_TRUE(scrape);
  // The numbers have to add up: two replays accepted with 202 give two proof durations and one
  // verdict of each kind.
  for (const auto& [series, value] : std::vector<std::pair<std::string, double>>{
           {"orvessa_ranking_replays_judged_total{verdict=\"proven\"}", 1},
           {"orvessa_ranking_replays_judged_total{verdict=\"unproven\"}", 1},
           {"orvessa_ranking_replays_pending", 0},
           {"orvessa_ranking_replay_proof_duration_seconds_count", 2},
           {"orvessa_ranking_http_requests_total{route=\"replay\",code=\"202\"}", 2},
           {"orvessa_ranking_http_requests_total{route=\"replay\",code=\"409\"}", 1}}) {
    EXPECT_EQ(Sample(scrape->body, series), value) << series;
  }
}

TEST_F(HostileReplays, PlainScoresAndUnmatchedReplays) {
  // The design's plain POST alone: stored, listed as unproven, not in the default list.
  ASSERT_EQ(SendScore("127.0.4.1", server_.port(), "plain", 12345), 200);
  const nlohmann::json plain = JudgedEntry(server_.port(), "plain");
  ASSERT_FALSE(plain.is_null());
  EXPECT_EQ(plain["proof"], "none");
  EXPECT_EQ(plain["proven"], false);
  EXPECT_TRUE(List(server_.port(), "proven").empty());

  // A replay without its POST names no score: refused, nothing stored.
  EXPECT_EQ(SendReplay("127.0.4.2", server_.port(), Bytes(Named("alone"))), 409);
  // Nor may a second replay follow one score.
  ASSERT_EQ(SendScore("127.0.4.3", server_.port(), "twice", count_), 200);
  EXPECT_EQ(SendReplay("127.0.4.3", server_.port(), Bytes(Named("twice"))), 202);
  // Sent without waiting for a verdict, so the refusal has to hold whether or not the first replay
  // has been judged.
  EXPECT_EQ(SendReplay("127.0.4.3", server_.port(), Bytes(Named("twice"))), 409);
  const nlohmann::json twice = JudgedEntry(server_.port(), "twice");
  ASSERT_FALSE(twice.is_null());
  EXPECT_EQ(twice["proof"], "proven");

  const std::vector<StoredRow> rows = ReadStoredRows(dir_.File("scores.db"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "plain");
  EXPECT_EQ(rows[1].name, "twice");
}

TEST(ReplayStorage, ProofsSurviveARestartAndAnOldDatabaseIsMigrated) {
  ScratchFolder dir("replay");
  const std::string db = dir.File("scores.db");
  {
    // A database as the server before replays left it.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    // This table has no place for replays and carries user_version 1, so the server must upgrade
    // the file and keep the row "old".
    ASSERT_EQ(sqlite3_exec(handle,
                           "CREATE TABLE scores (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL,"
                           " submitted_at_ms INTEGER NOT NULL);"
                           "CREATE INDEX scores_by_rank ON scores (score DESC, id ASC);"
                           "INSERT INTO scores (name, score, submitted_at_ms) VALUES ('old', 500, 1797000000000);"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
  }
  GameDriver driver;
  const int32_t count = PlayBusyGame(driver);
  Replay replay = *FinishedReplay();
  replay.Name = "kept";
  {
    // The block ends the first server's life before the second one opens the same database.
    RankingServerProcess server(db, dir.File("first"));
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const nlohmann::json old = JudgedEntry(server.port(), "old");
    ASSERT_FALSE(old.is_null());
    EXPECT_EQ(old["proof"], "none");
    ASSERT_EQ(SendScore("127.0.5.1", server.port(), "kept", count), 200);
    ASSERT_EQ(SendReplay("127.0.5.1", server.port(), Bytes(replay)), 202);
    // Waits for the verdict before the kill, so the verdict itself must survive and not just an
    // unjudged replay.
    ASSERT_EQ(JudgedEntry(server.port(), "kept")["proof"], "proven");
    // Killed, not stopped: what was acknowledged is on disk.
    ASSERT_TRUE(server.process().Signal(SIGKILL));
    server.process().WaitOrKill(std::chrono::seconds(5));
  }
  RankingServerProcess again(db, dir.File("second"));
  std::string error;
  ASSERT_TRUE(again.Start(error)) << error;
  const nlohmann::json kept = JudgedEntry(again.port(), "kept");
  ASSERT_FALSE(kept.is_null());
  EXPECT_EQ(kept["proof"], "proven");
  httplib::Client client("127.0.0.1", again.port());
  auto download = client.Get(kept["replay"].get<std::string>());
  ASSERT_TRUE(download);
  // Compared with a fresh encoding byte for byte, so the encoder must give equal bytes for equal
  // replays.
  EXPECT_EQ(download->body, Bytes(replay));
}

// The same judging with the scores and replays in PostgreSQL.
TEST(ReplayStorage, ProofsOnPostgresAsOnSqlite) {
  // Declared before the server that connects to it, so it is destroyed after that server.
  PostgresServer postgres;
  std::string why;
  bool installed = false;
  if (!postgres.Start(why, installed)) {
    // A machine without PostgreSQL skips the test, while an installed one that fails to start is a
    // failure.
    if (!installed) GTEST_SKIP() << why;
    FAIL() << why;
  }
  GameDriver driver;
  const int32_t count = PlayBusyGame(driver);
  Replay genuine = *FinishedReplay();
  genuine.Name = "genuine";
  Replay higher = genuine;
  higher.Name = "higher";
  higher.ClaimedScore = count + 1;

  ScratchFolder dir("replay-postgres");
  // The URI takes the place of the SQLite path; the folder then holds just the server's logs.
  RankingServerProcess server(postgres.Uri(), dir.File("server"), {"--metrics-bind", "127.0.0.1:0"});
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  ASSERT_EQ(SendScore("127.0.8.1", server.port(), "genuine", count), 200);
  ASSERT_EQ(SendReplay("127.0.8.1", server.port(), Bytes(genuine)), 202);
  ASSERT_EQ(SendScore("127.0.8.2", server.port(), "higher", count + 1), 200);
  ASSERT_EQ(SendReplay("127.0.8.2", server.port(), Bytes(higher)), 202);

  const nlohmann::json proven = JudgedEntry(server.port(), "genuine");
  ASSERT_FALSE(proven.is_null()) << server.Log();
  EXPECT_EQ(proven["proof"], "proven");
  // Waiting for this second verdict also makes the pending count of 0 below certain.
  const nlohmann::json unproven = JudgedEntry(server.port(), "higher");
  ASSERT_FALSE(unproven.is_null());
  EXPECT_EQ(unproven["proof"], "unproven");
  httplib::Client client("127.0.0.1", server.port());
  auto download = client.Get(proven["replay"].get<std::string>());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, Bytes(genuine));

  httplib::Client metrics("127.0.0.1", MetricsPort(server));
  auto scrape = metrics.Get("/metrics");
  ASSERT_TRUE(scrape);
  EXPECT_EQ(Sample(scrape->body, "orvessa_ranking_replays_pending"), 0);
  EXPECT_EQ(Sample(scrape->body, "orvessa_ranking_replays_judged_total{verdict=\"proven\"}"), 1);
}

}  // namespace
