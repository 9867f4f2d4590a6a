#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "servers/ranking/ReplayStore.h"

struct sqlite3;

// The replays table of the score database (schema version 2): one replay per score, its
// bytes as received and the proof's outcome. Every write is committed (WAL,
// synchronous=FULL) before the call returns, so a replay acknowledged to the game and a
// verdict once shown survive a crash; a replay whose proof was cut short stays pending
// and is proven after a restart. Uses a connection of its own; all member functions are
// thread-safe and block on file I/O.
class SqliteReplayStore : public ReplayStore {
 public:
  // Opens the database that scores (already open, schema created) keeps; scores must
  // outlive the replay store. Returns null with `error` set on failure.
  static std::unique_ptr<SqliteReplayStore> Open(const std::string& path, ScoreStore& scores, std::string& error);
  ~SqliteReplayStore() override;

  // Stores bytes as the pending replay of the score scoreId. Returns false with `error`
  // set when the score already has one or the database refused it.
  bool Attach(std::int64_t scoreId, const std::string& bytes, std::int64_t receivedAtMs, std::string& error) override;
  // The oldest pending replay. Returns false when there is none or the read failed
  // (then `error` is set).
  bool NextPending(PendingReplay& out, std::string& error) override;
  // Records the proof's outcome of a pending replay.
  bool SetVerdict(std::int64_t scoreId, bool proven, const std::string& reason, std::string& error) override;
  // The bytes of a proven replay. Returns false when scoreId has none (error empty) or
  // the read failed (error set).
  bool ProvenBytes(std::int64_t scoreId, std::string& bytes, std::string& error) override;
  bool PendingCount(std::int64_t& rows, std::string& error) override;

 private:
  SqliteReplayStore(sqlite3* db, ScoreStore& scores) : db_(db), scores_(scores) {}
  bool Write(const char* sql, std::int64_t scoreId, const std::string* text, std::int64_t number,
             std::string& error);

  std::mutex mutex_;
  sqlite3* db_;
  ScoreStore& scores_;
};
