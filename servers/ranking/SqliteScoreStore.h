#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "servers/ranking/ScoreStore.h"

struct sqlite3;

// The scores, kept in one SQLite file (WAL mode, synchronous=FULL).
//
// Writes go through one writer thread that commits whatever submissions are
// waiting in a single transaction ("group commit"): one fsync serves many
// concurrent requests, and Add returns only after its row is on disk, so a
// score acknowledged to a client survives a crash or SIGKILL right after.
// Reads use a small pool of read-only connections and run in parallel with
// the writer. All member functions are thread-safe.
class SqliteScoreStore : public ScoreStore {
 public:
  // Opens the database at `path`, creating the file and the schema on first
  // use and refusing a schema newer than this program knows. Returns null and
  // sets `error` to a readable reason on failure. Blocks on file I/O.
  static std::unique_ptr<SqliteScoreStore> Open(const std::string& path, std::string& error);

  // Waits for submissions still queued to be committed, then closes.
  ~SqliteScoreStore() override;

  // Stores one score stamped with `submittedAtMs`. Blocks until the row is
  // durably committed; returns false (and sets `error`) if the database
  // refused it, in which case nothing of it is stored. On success `id`, when
  // given, receives the score's row id.
  bool Add(const Submission& submission, std::int64_t submittedAtMs, std::string& error,
           std::int64_t* id = nullptr) override;

  // The best `limit` scores of one list (higher score first, earlier
  // submission first among equal scores). Returns false and sets `error` if
  // the read failed.
  bool Top(ScoreList list, int limit, std::vector<StoredScore>& out, std::string& error) override;

  // The number of stored scores. Returns false and sets `error` if the read failed.
  bool Count(std::int64_t& rows, std::string& error) override;

  // Whether a score could be stored now: the last commit (if any) succeeded and
  // the database's write lock can be taken (it is released at once). Returns
  // false with `error` set otherwise. Blocks for at most about a second.
  bool CheckWritable(std::string& error) override;

  // Changes after every commit that stored scores or proofs, before any of them is
  // acknowledged; anything read from the store stays current while it holds.
  std::uint64_t Generation() override { return generation_.load(std::memory_order_acquire); }
  void NoteChange() override { generation_.fetch_add(1, std::memory_order_release); }

 private:
  struct Pending;
  struct ReadConnection;

  explicit SqliteScoreStore(std::string path);
  bool Initialise(std::string& error);
  void WriterLoop();
  void CommitBatch(std::vector<Pending*>& batch);
  std::unique_ptr<ReadConnection> AcquireReader(std::string& error);
  void ReleaseReader(std::unique_ptr<ReadConnection> reader);

  const std::string path_;
  sqlite3* writer_ = nullptr;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::condition_variable committed_;
  std::vector<Pending*> queue_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> lastCommitFailed_{false};
  std::thread writerThread_;

  std::mutex readersMutex_;
  std::vector<std::unique_ptr<ReadConnection>> idleReaders_;
};
