#include "servers/ranking/SqliteScoreStore.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

namespace {

// Owns one prepared statement; resets it after every use so that a read
// transaction never stays open between requests.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  bool Prepare(sqlite3* db, const char* sql) {
    Finalize();
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* get() const { return stmt_; }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_;
};

std::string Describe(sqlite3* db, const std::string& what) {
  return what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

bool Execute(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = std::string(sql) + ": " + (message != nullptr ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return false;
}

bool QueryInt(sqlite3* db, const char* sql, std::int64_t& value, std::string& error) {
  Statement stmt;
  if (!stmt.Prepare(db, sql) || sqlite3_step(stmt.get()) != SQLITE_ROW) {
    error = Describe(db, sql);
    return false;
  }
  value = sqlite3_column_int64(stmt.get(), 0);
  return true;
}

bool QueryText(sqlite3* db, const char* sql, std::string& value, std::string& error) {
  Statement stmt;
  if (!stmt.Prepare(db, sql) || sqlite3_step(stmt.get()) != SQLITE_ROW) {
    error = Describe(db, sql);
    return false;
  }
  const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
  value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  return true;
}

sqlite3* OpenConnection(const std::string& path, int flags, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = Describe(db, "cannot open database '" + path + "'");
    sqlite3_close(db);
    return nullptr;
  }
  // Another process (a backup, the sqlite3 shell) may hold the lock briefly.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

constexpr const char* kCreateSchemaV1 =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE scores ("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  submitted_at_ms INTEGER NOT NULL"
    ");"
    "CREATE INDEX scores_by_rank ON scores (score DESC, id ASC);"
    "PRAGMA user_version = 1;"
    "COMMIT;";

// Each score keeps at most one replay, its bytes as received, and the proof's outcome.
constexpr const char* kMigrateToV2 =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE replays ("
    "  score_id INTEGER PRIMARY KEY REFERENCES scores (id),"
    "  bytes BLOB NOT NULL,"
    "  received_at_ms INTEGER NOT NULL,"
    "  state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'proven', 'unproven')),"
    "  reason TEXT NOT NULL DEFAULT ''"
    ");"
    "CREATE INDEX replays_pending ON replays (score_id) WHERE state = 'pending';"
    "PRAGMA user_version = 2;"
    "COMMIT;";

constexpr const char* kTopProvenQuery =
    "SELECT s.id, s.name, s.score, s.submitted_at_ms, r.state, r.reason FROM scores s"
    " JOIN replays r ON r.score_id = s.id WHERE r.state = 'proven'"
    " ORDER BY s.score DESC, s.id ASC LIMIT ?1";
constexpr const char* kTopUnprovenQuery =
    "SELECT s.id, s.name, s.score, s.submitted_at_ms, r.state, r.reason FROM scores s"
    " LEFT JOIN replays r ON r.score_id = s.id WHERE r.state IS NOT 'proven'"
    " ORDER BY s.score DESC, s.id ASC LIMIT ?1";

ProofState ProofStateOfColumn(const unsigned char* state) {
  if (state == nullptr) return ProofState::NoReplay;
  const std::string text = reinterpret_cast<const char*>(state);
  if (text == "proven") return ProofState::Proven;
  if (text == "unproven") return ProofState::Unproven;
  return ProofState::Pending;
}

}  // namespace

struct SqliteScoreStore::Pending {
  const Submission& submission;
  std::int64_t submittedAtMs;
  bool done = false;
  std::string error;  // empty on success
  std::int64_t id = 0;
};

struct SqliteScoreStore::ReadConnection {
  sqlite3* db = nullptr;
  Statement topProven;
  Statement topUnproven;
  ~ReadConnection() {
    topProven.Finalize();
    topUnproven.Finalize();
    sqlite3_close(db);
  }
};

SqliteScoreStore::SqliteScoreStore(std::string path) : path_(std::move(path)) {}

std::unique_ptr<SqliteScoreStore> SqliteScoreStore::Open(const std::string& path, std::string& error) {
  std::unique_ptr<SqliteScoreStore> store(new SqliteScoreStore(path));
  if (!store->Initialise(error)) return nullptr;
  store->writerThread_ = std::thread([s = store.get()] { s->WriterLoop(); });
  return store;
}

bool SqliteScoreStore::Initialise(std::string& error) {
  writer_ = OpenConnection(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  if (writer_ == nullptr) return false;

  std::string journalMode;
  if (!QueryText(writer_, "PRAGMA journal_mode = WAL", journalMode, error)) return false;
  if (journalMode != "wal") {
    error = "database '" + path_ + "' cannot use WAL mode (journal_mode is " + journalMode + ")";
    return false;
  }
  // FULL syncs the WAL on every commit: an acknowledged score is on disk.
  if (!Execute(writer_, "PRAGMA synchronous = FULL", error)) return false;

  std::int64_t version = 0;
  if (!QueryInt(writer_, "PRAGMA user_version", version, error)) return false;
  if (version == 0) {
    if (!Execute(writer_, kCreateSchemaV1, error)) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
    version = 1;
  }
  if (version == 1) {
    if (!Execute(writer_, kMigrateToV2, error)) {
      sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  } else if (version > kSchemaVersion) {
    error = "database '" + path_ + "' has schema version " + std::to_string(version) +
            ", newer than this server's " + std::to_string(kSchemaVersion);
    return false;
  }

  // Opening one reader now checks that the file can be read the way requests will.
  std::unique_ptr<ReadConnection> reader = AcquireReader(error);
  if (reader == nullptr) return false;
  ReleaseReader(std::move(reader));
  return true;
}

SqliteScoreStore::~SqliteScoreStore() {
  if (writerThread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      stopping_ = true;
    }
    queueChanged_.notify_all();
    writerThread_.join();
  }
  idleReaders_.clear();
  sqlite3_close(writer_);
}

bool SqliteScoreStore::Add(const Submission& submission, std::int64_t submittedAtMs, std::string& error,
                     std::int64_t* id) {
  Pending pending{submission, submittedAtMs, false, {}};
  std::unique_lock<std::mutex> lock(queueMutex_);
  if (stopping_) {
    error = "the server is shutting down";
    return false;
  }
  queue_.push_back(&pending);
  queueChanged_.notify_one();
  // The writer marks the entry done under the same mutex and never touches it
  // afterwards, so `pending` may go out of scope as soon as this returns.
  committed_.wait(lock, [&pending] { return pending.done; });
  error = pending.error;
  if (id != nullptr) *id = pending.id;
  return error.empty();
}

void SqliteScoreStore::WriterLoop() {
  Statement begin, insert, commit, rollback;
  std::string prepareError;
  if (!begin.Prepare(writer_, "BEGIN IMMEDIATE") ||
      !insert.Prepare(writer_,
                      "INSERT INTO scores (name, score, submitted_at_ms) VALUES (?1, ?2, ?3)") ||
      !commit.Prepare(writer_, "COMMIT") || !rollback.Prepare(writer_, "ROLLBACK")) {
    prepareError = Describe(writer_, "cannot prepare the insert");
  }

  std::vector<Pending*> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      batch.swap(queue_);
    }

    std::string error = prepareError;
    auto step = [&](const Statement& stmt, const char* what) {
      if (!error.empty()) return;
      ResetOnExit reset(stmt.get());
      if (sqlite3_step(stmt.get()) != SQLITE_DONE) error = Describe(writer_, what);
    };
    auto started = std::chrono::steady_clock::now();
    step(begin, "cannot begin a transaction");
    for (Pending* pending : batch) {
      if (!error.empty()) break;
      sqlite3_bind_text(insert.get(), 1, pending->submission.name.data(),
                        static_cast<int>(pending->submission.name.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert.get(), 2, pending->submission.score);
      sqlite3_bind_int64(insert.get(), 3, pending->submittedAtMs);
      step(insert, "cannot store the score");
      pending->id = sqlite3_last_insert_rowid(writer_);
    }
    step(commit, "cannot commit");
    if (!error.empty() && !sqlite3_get_autocommit(writer_)) {
      ResetOnExit reset(rollback.get());
      sqlite3_step(rollback.get());
    }
    if (error.empty()) generation_.fetch_add(1, std::memory_order_release);
    lastCommitFailed_.store(!error.empty(), std::memory_order_relaxed);
    ReportCommit(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), error.empty());
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      for (Pending* pending : batch) {
        pending->error = error;
        pending->done = true;
      }
    }
    committed_.notify_all();
    batch.clear();
  }
}

std::unique_ptr<SqliteScoreStore::ReadConnection> SqliteScoreStore::AcquireReader(std::string& error) {
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    if (!idleReaders_.empty()) {
      std::unique_ptr<ReadConnection> reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return reader;
    }
  }
  auto reader = std::make_unique<ReadConnection>();
  reader->db = OpenConnection(path_, SQLITE_OPEN_READONLY, error);
  if (reader->db == nullptr) return nullptr;
  if (!reader->topProven.Prepare(reader->db, kTopProvenQuery) ||
      !reader->topUnproven.Prepare(reader->db, kTopUnprovenQuery)) {
    error = Describe(reader->db, "cannot prepare the leaderboard query");
    return nullptr;
  }
  return reader;
}

void SqliteScoreStore::ReleaseReader(std::unique_ptr<ReadConnection> reader) {
  std::lock_guard<std::mutex> lock(readersMutex_);
  idleReaders_.push_back(std::move(reader));
}

bool SqliteScoreStore::Top(ScoreList list, int limit, std::vector<StoredScore>& out, std::string& error) {
  out.clear();
  std::unique_ptr<ReadConnection> reader = AcquireReader(error);
  if (reader == nullptr) return false;

  bool ok = true;
  {
    sqlite3_stmt* stmt = list == ScoreList::Proven ? reader->topProven.get() : reader->topUnproven.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int(stmt, 1, limit);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      StoredScore row;
      row.id = sqlite3_column_int64(stmt, 0);
      const unsigned char* name = sqlite3_column_text(stmt, 1);
      row.name.assign(name != nullptr ? reinterpret_cast<const char*>(name) : "",
                      static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
      row.score = sqlite3_column_int(stmt, 2);
      row.submittedAtMs = sqlite3_column_int64(stmt, 3);
      row.proof = ProofStateOfColumn(sqlite3_column_text(stmt, 4));
      const unsigned char* reason = sqlite3_column_text(stmt, 5);
      if (reason != nullptr) row.reason = reinterpret_cast<const char*>(reason);
      out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      error = Describe(reader->db, "cannot read the leaderboard");
      ok = false;
    }
  }
  ReleaseReader(std::move(reader));
  return ok;
}

bool SqliteScoreStore::Count(std::int64_t& rows, std::string& error) {
  std::unique_ptr<ReadConnection> reader = AcquireReader(error);
  if (reader == nullptr) return false;
  bool ok = QueryInt(reader->db, "SELECT COUNT(*) FROM scores", rows, error);
  ReleaseReader(std::move(reader));
  return ok;
}

bool SqliteScoreStore::CheckWritable(std::string& error) {
  if (lastCommitFailed_.load(std::memory_order_relaxed)) {
    error = "the last commit failed";
    return false;
  }
  // A connection of its own, so that the check never waits behind the writer's
  // batch for longer than its own short timeout.
  sqlite3* db = OpenConnection(path_, SQLITE_OPEN_READWRITE, error);
  if (db == nullptr) return false;
  sqlite3_busy_timeout(db, 1000);
  bool ok = Execute(db, "BEGIN IMMEDIATE", error);
  if (ok) ok = Execute(db, "ROLLBACK", error);
  sqlite3_close(db);
  return ok;
}
