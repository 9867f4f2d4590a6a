#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "servers/ranking/PostgresConnection.h"
#include "servers/ranking/ScoreStore.h"

// The scores in a PostgreSQL database, which several ranking processes may share to
// serve one board. Each score is one INSERT committed with synchronous_commit on, so
// it is in the server's write-ahead log on disk before Add returns; concurrent
// submissions commit in parallel on pooled connections (the server groups their
// flushes). The schema is created or brought up to date at start-up under an
// advisory lock, so that processes starting together do not race. The submission
// allowance per address lives in the database too, so that it holds across processes.
class PostgresScoreStore : public ScoreStore {
 public:
  // Connects to `uri` and prepares the schema. Null with `error` set on failure.
  static std::unique_ptr<PostgresScoreStore> Open(const std::string& uri, std::string& error);

  bool Add(const Submission& submission, std::int64_t submittedAtMs, std::string& error,
           std::int64_t* id = nullptr) override;
  bool Top(ScoreList list, int limit, std::vector<StoredScore>& out, std::string& error) override;
  bool Count(std::int64_t& rows, std::string& error) override;
  bool CheckWritable(std::string& error) override;
  std::optional<long> TakeSharedAllowance(const std::string& key, std::size_t perMinute) override;
  std::uint64_t Generation() override;
  void NoteChange() override;

  PostgresPool& Pool() { return pool_; }

 private:
  explicit PostgresScoreStore(const std::string& uri);
  bool Initialise(std::string& error);

  PostgresPool pool_;
  // Served when the database cannot be read, so that nothing cached is taken as
  // current: each such read gets a value of its own.
  std::atomic<std::uint64_t> unreadGeneration_{1ULL << 63};
  std::atomic<std::uint64_t> allowanceTakes_{0};
};
