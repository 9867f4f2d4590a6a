#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "servers/ranking/ScoreStore.h"

// A replay waiting for its proof, with what its score claims.
struct PendingReplay {
  std::int64_t scoreId = 0;
  std::string bytes;
  std::string name;
  std::int32_t score = 0;
};

// The replays that came with scores, one per score, its bytes as received and the
// proof's outcome, kept in the same database as the scores. Every write is committed
// before the call returns, so a replay acknowledged to the game and a verdict once
// shown survive a crash; a replay whose proof was cut short stays pending and is
// proven after a restart. All member functions are thread-safe and block on I/O.
class ReplayStore {
 public:
  // Opens the replays of the database `db` that `scores` (already open, schema
  // created) keeps; scores must outlive the replay store. Returns null with
  // `error` set on failure.
  static std::unique_ptr<ReplayStore> Open(const std::string& db, ScoreStore& scores, std::string& error);
  virtual ~ReplayStore() = default;

  // Stores bytes as the pending replay of the score scoreId. Returns false with `error`
  // set when the score already has one or the database refused it.
  virtual bool Attach(std::int64_t scoreId, const std::string& bytes, std::int64_t receivedAtMs,
                      std::string& error) = 0;
  // The oldest pending replay. Returns false when there is none or the read failed
  // (then `error` is set).
  virtual bool NextPending(PendingReplay& out, std::string& error) = 0;
  // Records the proof's outcome of a pending replay.
  virtual bool SetVerdict(std::int64_t scoreId, bool proven, const std::string& reason, std::string& error) = 0;
  // How many replays wait for their proof.
  virtual bool PendingCount(std::int64_t& rows, std::string& error) = 0;
  // The bytes of a proven replay. Returns false when scoreId has none (error empty) or
  // the read failed (error set).
  virtual bool ProvenBytes(std::int64_t scoreId, std::string& bytes, std::string& error) = 0;

 protected:
  ReplayStore() = default;
  ReplayStore(const ReplayStore&) = delete;
  ReplayStore& operator=(const ReplayStore&) = delete;
};
