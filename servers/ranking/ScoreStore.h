#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "servers/ranking/Submission.h"

struct sqlite3;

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

// The scores, kept in one SQLite file (WAL mode, synchronous=FULL).
//
// Writes go through one writer thread that commits whatever submissions are
// waiting in a single transaction ("group commit"): one fsync serves many
// concurrent requests, and Add returns only after its row is on disk, so a
// score acknowledged to a client survives a crash or SIGKILL right after.
// Reads use a small pool of read-only connections and run in parallel with
// the writer. All member functions are thread-safe.
class ScoreStore {
 public:
  // Opens the database at `path`, creating the file and the schema on first
  // use and refusing a schema newer than this program knows. Returns null and
  // sets `error` to a readable reason on failure. Blocks on file I/O.
  static std::unique_ptr<ScoreStore> Open(const std::string& path, std::string& error);

  // Waits for submissions still queued to be committed, then closes.
  ~ScoreStore();

  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  // Stores one score stamped with `submittedAtMs`. Blocks until the row is
  // durably committed; returns false (and sets `error`) if the database
  // refused it, in which case nothing of it is stored. On success `id`, when
  // given, receives the score's row id.
  bool Add(const Submission& submission, std::int64_t submittedAtMs, std::string& error,
           std::int64_t* id = nullptr);

  // The best `limit` scores of one list (higher score first, earlier
  // submission first among equal scores). Returns false and sets `error` if
  // the read failed.
  bool Top(ScoreList list, int limit, std::vector<StoredScore>& out, std::string& error);

  // The number of stored scores. Returns false and sets `error` if the read failed.
  bool Count(std::int64_t& rows, std::string& error);

  // Whether a score could be stored now: the last commit (if any) succeeded and
  // the database's write lock can be taken (it is released at once). Returns
  // false with `error` set otherwise. Blocks for at most about a second.
  bool CheckWritable(std::string& error);

  // Called on the writer thread after each commit with its duration and whether
  // it succeeded. Set it before the first Add.
  void SetCommitObserver(std::function<void(double seconds, bool ok)> observer) {
    commitObserver_ = std::move(observer);
  }

  // Changes after every commit that stored scores or proofs, before any of them is
  // acknowledged; anything read from the store stays current while it holds.
  std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // Called by the replay store after each commit of its own.
  void NoteChange() { generation_.fetch_add(1, std::memory_order_release); }

  // Version 2 added the replays table (ReplayStore).
  static constexpr int kSchemaVersion = 2;

 private:
  struct Pending;
  struct ReadConnection;

  explicit ScoreStore(std::string path);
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
  std::function<void(double, bool)> commitObserver_;
  std::thread writerThread_;

  std::mutex readersMutex_;
  std::vector<std::unique_ptr<ReadConnection>> idleReaders_;
};
