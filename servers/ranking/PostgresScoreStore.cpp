#include "servers/ranking/PostgresScoreStore.h"

#include <chrono>
#include <cmath>

namespace {

// Any fixed number: the key of the advisory lock that start-ups take in turn.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4207716135)";

constexpr const char* kCreateSchemaV2 =
    "CREATE TABLE scores ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  submitted_at_ms BIGINT NOT NULL"
    ");"
    "CREATE INDEX scores_by_rank ON scores (score DESC, id ASC);"
    "CREATE TABLE replays ("
    "  score_id BIGINT PRIMARY KEY REFERENCES scores (id),"
    "  bytes BYTEA NOT NULL,"
    "  received_at_ms BIGINT NOT NULL,"
    "  state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'proven', 'unproven')),"
    "  reason TEXT NOT NULL DEFAULT ''"
    ");"
    "CREATE INDEX replays_pending ON replays (score_id) WHERE state = 'pending';"
    // Each address's allowance, refilled by the database's own clock so that every
    // process counts alike. Unlogged: a rate needs no crash safety, and its updates
    // then wait for no disk flush (every submission from one address updates one row).
    "CREATE UNLOGGED TABLE submission_allowance ("
    "  peer TEXT PRIMARY KEY,"
    "  tokens DOUBLE PRECISION NOT NULL,"
    "  updated_ms BIGINT NOT NULL"
    ");"
    // Moved after each commit that changes the board, read before the board is.
    "CREATE SEQUENCE board_changes;"
    "INSERT INTO orvessa_schema (version) VALUES (2);";

constexpr const char* kTopProven =
    "SELECT s.id, s.name, s.score, s.submitted_at_ms, r.state, r.reason FROM scores s"
    " JOIN replays r ON r.score_id = s.id WHERE r.state = 'proven'"
    " ORDER BY s.score DESC, s.id ASC LIMIT $1";
constexpr const char* kTopUnproven =
    "SELECT s.id, s.name, s.score, s.submitted_at_ms, r.state, r.reason FROM scores s"
    " LEFT JOIN replays r ON r.score_id = s.id WHERE r.state IS DISTINCT FROM 'proven'"
    " ORDER BY s.score DESC, s.id ASC LIMIT $1";

constexpr const char* kNowMs = "(extract(epoch FROM clock_timestamp()) * 1000)::bigint";

ProofState ProofStateOf(const std::optional<std::string>& state) {
  if (!state) return ProofState::NoReplay;
  if (*state == "proven") return ProofState::Proven;
  if (*state == "unproven") return ProofState::Unproven;
  return ProofState::Pending;
}

std::int64_t Number(const std::optional<std::string>& cell) { return cell ? std::strtoll(cell->c_str(), nullptr, 10) : 0; }

}  // namespace

PostgresScoreStore::PostgresScoreStore(const std::string& uri)
    : pool_(uri,
            "SET synchronous_commit TO on; SET client_min_messages TO warning;"
            " SET application_name TO 'orvessa-ranking'") {}

std::unique_ptr<PostgresScoreStore> PostgresScoreStore::Open(const std::string& uri, std::string& error) {
  std::unique_ptr<PostgresScoreStore> store(new PostgresScoreStore(uri));
  if (!store->Initialise(error)) return nullptr;
  return store;
}

bool PostgresScoreStore::Initialise(std::string& error) {
  std::unique_ptr<PostgresConnection> connection = pool_.Take(error);
  if (connection == nullptr) return false;
  auto run = [&](const std::string& sql) {
    PostgresRows rows = connection->Run(sql);
    if (!rows.ok) error = "cannot prepare the database's schema: " + rows.error;
    return rows;
  };
  if (!run("BEGIN").ok || !run(kSchemaLock).ok ||
      !run("CREATE TABLE IF NOT EXISTS orvessa_schema (version INTEGER NOT NULL)").ok) {
    return false;
  }
  PostgresRows version = run("SELECT max(version) FROM orvessa_schema");
  if (!version.ok) return false;
  const std::int64_t found = version.rows.empty() ? 0 : Number(version.rows[0][0]);
  if (found > kSchemaVersion) {
    run("ROLLBACK");
    error = "the database has schema version " + std::to_string(found) + ", newer than this server's " +
            std::to_string(kSchemaVersion);
    return false;
  }
  if (found == 0 && !run(kCreateSchemaV2).ok) return false;
  if (!run("COMMIT").ok) return false;
  pool_.Give(std::move(connection));
  return true;
}

bool PostgresScoreStore::Add(const Submission& submission, std::int64_t submittedAtMs, std::string& error,
                             std::int64_t* id) {
  auto started = std::chrono::steady_clock::now();
  // Not repeated on a lost connection: the lost answer may have been the commit.
  PostgresRows inserted = pool_.Run(
      "INSERT INTO scores (name, score, submitted_at_ms) VALUES ($1, $2, $3) RETURNING id",
      {PostgresParam::Text(submission.name), PostgresParam::Number(submission.score),
       PostgresParam::Number(submittedAtMs)},
      false);
  const bool ok = inserted.ok && inserted.rows.size() == 1;
  ReportCommit(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), ok);
  if (!ok) {
    error = inserted.ok ? "the insert returned no row" : "cannot store the score: " + inserted.error;
    return false;
  }
  if (id != nullptr) *id = Number(inserted.rows[0][0]);
  NoteChange();
  return true;
}

bool PostgresScoreStore::Top(ScoreList list, int limit, std::vector<StoredScore>& out, std::string& error) {
  out.clear();
  PostgresRows rows = pool_.Run(list == ScoreList::Proven ? kTopProven : kTopUnproven, {PostgresParam::Number(limit)});
  if (!rows.ok) {
    error = "cannot read the leaderboard: " + rows.error;
    return false;
  }
  for (const auto& cells : rows.rows) {
    StoredScore row;
    row.id = Number(cells[0]);
    row.name = cells[1].value_or("");
    row.score = static_cast<std::int32_t>(Number(cells[2]));
    row.submittedAtMs = Number(cells[3]);
    row.proof = ProofStateOf(cells[4]);
    row.reason = cells[5].value_or("");
    out.push_back(std::move(row));
  }
  return true;
}

bool PostgresScoreStore::Count(std::int64_t& rows, std::string& error) {
  PostgresRows counted = pool_.Run("SELECT count(*) FROM scores");
  if (!counted.ok || counted.rows.empty()) {
    error = "cannot count the scores: " + counted.error;
    return false;
  }
  rows = Number(counted.rows[0][0]);
  return true;
}

bool PostgresScoreStore::CheckWritable(std::string& error) {
  // A standby (or a server being promoted) answers reads but refuses every write.
  PostgresRows recovery = pool_.Run("SELECT pg_is_in_recovery()");
  if (!recovery.ok || recovery.rows.empty()) {
    error = "the database cannot be reached: " + recovery.error;
    return false;
  }
  if (recovery.rows[0][0].value_or("t") != "f") {
    error = "the database is a read-only standby";
    return false;
  }
  return true;
}

std::optional<long> PostgresScoreStore::TakeSharedAllowance(const std::string& key, std::size_t perMinute) {
  const std::string capacity = std::to_string(perMinute);
  const std::string refilled = "LEAST(" + capacity + "::float8, a.tokens + (" + kNowMs +
                               " - a.updated_ms) * " + capacity + "::float8 / 60000.0)";
  // One statement takes a token or takes nothing, however many processes ask at once.
  PostgresRows taken = pool_.Run(
      "INSERT INTO submission_allowance AS a (peer, tokens, updated_ms) VALUES ($1, " + capacity + " - 1, " +
          kNowMs + ") ON CONFLICT (peer) DO UPDATE SET tokens = " + refilled + " - 1, updated_ms = " + kNowMs +
          " WHERE " + refilled + " >= 1 RETURNING tokens",
      {PostgresParam::Text(key)}, false);
  // Full allowances carry nothing worth keeping: an address silent for a minute is
  // forgotten, which bounds the table by the addresses of the last minute.
  if (allowanceTakes_.fetch_add(1, std::memory_order_relaxed) % 1000 == 0) {
    pool_.Run(std::string("DELETE FROM submission_allowance WHERE updated_ms < ") + kNowMs + " - 60000");
  }
  if (!taken.ok) return std::nullopt;  // counted in memory instead, rather than refuse every player
  if (!taken.rows.empty()) return 0L;
  PostgresRows left = pool_.Run("SELECT " + refilled + " FROM submission_allowance a WHERE peer = $1",
                                {PostgresParam::Text(key)});
  double tokens = left.ok && !left.rows.empty() ? std::strtod(left.rows[0][0].value_or("0").c_str(), nullptr) : 0;
  const double seconds = (1.0 - tokens) * 60.0 / static_cast<double>(perMinute);
  return std::max(1L, static_cast<long>(std::ceil(seconds)));
}

std::uint64_t PostgresScoreStore::Generation() {
  PostgresRows value = pool_.Run("SELECT last_value, is_called FROM board_changes");
  if (!value.ok || value.rows.empty()) return unreadGeneration_.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t last = static_cast<std::uint64_t>(Number(value.rows[0][0]));
  return value.rows[0][1].value_or("f") == "t" ? last : 0;
}

void PostgresScoreStore::NoteChange() {
  // After the commit, never before: a reader that sees the new value reads the new rows.
  pool_.Run("SELECT nextval('board_changes')");
}
