#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servers/ranking/Submission.h"

// Where a score stands with its replay.
enum class ProofState {
  NoReplay,  // the design's plain submission: no replay came with it
  Pending,   // a replay is stored and waits for its proof
  Proven,    // the replay, played with the game's rules, ends with this score
  Unproven,  // the replay was judged and does not prove the score (see reason)
};

// The two lists of the board: proven scores, and every other one.
enum class ScoreList { Proven, Unproven };

// One row of the leaderboard, best first.
struct StoredScore {
  std::int64_t id = 0;
  std::string name;
  std::int32_t score = 0;
  std::int64_t submittedAtMs = 0;  // Unix time in milliseconds, UTC
  ProofState proof = ProofState::NoReplay;
  std::string reason;  // why an Unproven replay does not prove its score
};

// The scores, in an SQLite file (SqliteScoreStore, the default) or a PostgreSQL
// database that several ranking processes share (PostgresScoreStore). Either way a
// score is durably committed before Add returns, so a score acknowledged to a client
// survives a crash or SIGKILL right after. All member functions are thread-safe.
class ScoreStore {
 public:
  // Opens `db`: a libpq URI ("postgresql://...") or an SQLite file's path. Creates
  // the schema on first use, brings an older one up to date and refuses one newer
  // than this program knows. Returns null and sets `error` to a readable reason
  // (with any password left out) on failure. Blocks on I/O.
  static std::unique_ptr<ScoreStore> Open(const std::string& db, std::string& error);

  // Waits for submissions still queued to be committed, then closes.
  virtual ~ScoreStore() = default;

  // Stores one score stamped with `submittedAtMs`. Blocks until the row is
  // durably committed; returns false (and sets `error`) if the database
  // refused it, in which case nothing of it is stored. On success `id`, when
  // given, receives the score's row id.
  virtual bool Add(const Submission& submission, std::int64_t submittedAtMs, std::string& error,
                   std::int64_t* id = nullptr) = 0;

  // The best `limit` scores of one list (higher score first, earlier
  // submission first among equal scores). Returns false and sets `error` if
  // the read failed.
  virtual bool Top(ScoreList list, int limit, std::vector<StoredScore>& out, std::string& error) = 0;

  // The number of stored scores. Returns false and sets `error` if the read failed.
  virtual bool Count(std::int64_t& rows, std::string& error) = 0;

  // Whether a score could be stored now. Returns false with `error` set
  // otherwise. Blocks for at most about a second (SQLite) or the connect
  // timeout (PostgreSQL).
  virtual bool CheckWritable(std::string& error) = 0;

  // Takes one submission from `key`'s allowance of `perMinute` where the
  // allowance is shared by every process on the database: 0 when allowed,
  // otherwise the whole seconds until one will be. Nothing when this store
  // keeps no shared allowance (one SQLite file has one server), and the caller
  // counts in memory.
  virtual std::optional<long> TakeSharedAllowance(const std::string& key, std::size_t perMinute) {
    (void)key;
    (void)perMinute;
    return std::nullopt;
  }

  // Called after each commit of scores with its duration and whether it
  // succeeded, on the committing thread. Set it before the first Add.
  void SetCommitObserver(std::function<void(double seconds, bool ok)> observer) {
    commitObserver_ = std::move(observer);
  }

  // Changes after every commit that stored scores or proofs (in any process
  // sharing the database) and is read before anything that depends on it, so
  // that what was read stays current while it holds.
  virtual std::uint64_t Generation() = 0;
  // Called by the replay store after each commit of its own.
  virtual void NoteChange() = 0;

  // Version 2 added the replays table (ReplayStore).
  static constexpr int kSchemaVersion = 2;

 protected:
  ScoreStore() = default;
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;
  void ReportCommit(double seconds, bool ok) const {
    if (commitObserver_) commitObserver_(seconds, ok);
  }

 private:
  std::function<void(double, bool)> commitObserver_;
};
