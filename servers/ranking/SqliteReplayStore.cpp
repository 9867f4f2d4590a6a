#include "servers/ranking/SqliteReplayStore.h"

#include <sqlite3.h>

namespace {

std::string Describe(sqlite3* db, const std::string& what) { return what + ": " + sqlite3_errmsg(db); }

// One statement, finalised on every path out.
class Query {
 public:
  Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  return data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : "";
}

}  // namespace

std::unique_ptr<SqliteReplayStore> SqliteReplayStore::Open(const std::string& path, ScoreStore& scores, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = Describe(db, "cannot open database '" + path + "' for replays");
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, &message) != SQLITE_OK) {
    error = std::string("cannot set up the replays' connection: ") + (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<SqliteReplayStore>(new SqliteReplayStore(db, scores));
}

SqliteReplayStore::~SqliteReplayStore() { sqlite3_close(db_); }

bool SqliteReplayStore::Write(const char* sql, std::int64_t scoreId, const std::string* text, std::int64_t number,
                        std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query query(db_, sql);
  if (!query) {
    error = Describe(db_, "cannot prepare a replay write");
    return false;
  }
  sqlite3_bind_int64(query.get(), 1, scoreId);
  if (text != nullptr) sqlite3_bind_blob(query.get(), 2, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  sqlite3_bind_int64(query.get(), 3, number);
  if (sqlite3_step(query.get()) != SQLITE_DONE) {
    error = Describe(db_, "cannot store the replay");
    return false;
  }
  if (sqlite3_changes(db_) != 1) {
    error = "no such replay";
    return false;
  }
  scores_.NoteChange();
  return true;
}

bool SqliteReplayStore::Attach(std::int64_t scoreId, const std::string& bytes, std::int64_t receivedAtMs,
                         std::string& error) {
  return Write("INSERT INTO replays (score_id, bytes, received_at_ms) VALUES (?1, ?2, ?3)", scoreId, &bytes,
               receivedAtMs, error);
}

bool SqliteReplayStore::SetVerdict(std::int64_t scoreId, bool proven, const std::string& reason, std::string& error) {
  return Write("UPDATE replays SET reason = CAST(?2 AS TEXT), state = CASE ?3 WHEN 1 THEN 'proven' ELSE 'unproven' END"
               " WHERE score_id = ?1 AND state = 'pending'",
               scoreId, &reason, proven ? 1 : 0, error);
}

bool SqliteReplayStore::NextPending(PendingReplay& out, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query query(db_,
              "SELECT r.score_id, r.bytes, s.name, s.score FROM replays r JOIN scores s ON s.id = r.score_id"
              " WHERE r.state = 'pending' ORDER BY r.score_id LIMIT 1");
  if (!query) {
    error = Describe(db_, "cannot prepare the pending replays' query");
    return false;
  }
  const int rc = sqlite3_step(query.get());
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) {
    error = Describe(db_, "cannot read the pending replays");
    return false;
  }
  out.scoreId = sqlite3_column_int64(query.get(), 0);
  out.bytes = ColumnText(query.get(), 1);
  out.name = ColumnText(query.get(), 2);
  out.score = sqlite3_column_int(query.get(), 3);
  return true;
}

bool SqliteReplayStore::ProvenBytes(std::int64_t scoreId, std::string& bytes, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query query(db_, "SELECT bytes FROM replays WHERE score_id = ?1 AND state = 'proven'");
  if (!query) {
    error = Describe(db_, "cannot prepare the replay query");
    return false;
  }
  sqlite3_bind_int64(query.get(), 1, scoreId);
  const int rc = sqlite3_step(query.get());
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) {
    error = Describe(db_, "cannot read the replay");
    return false;
  }
  bytes = ColumnText(query.get(), 0);
  return true;
}

bool SqliteReplayStore::PendingCount(std::int64_t& rows, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Query query(db_, "SELECT COUNT(*) FROM replays WHERE state = 'pending'");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) {
    error = Describe(db_, "cannot count the pending replays");
    return false;
  }
  rows = sqlite3_column_int64(query.get(), 0);
  return true;
}
