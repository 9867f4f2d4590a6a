#pragma once

#include "servers/ranking/PostgresScoreStore.h"
#include "servers/ranking/ReplayStore.h"

// The replays in the PostgreSQL database of a PostgresScoreStore, on its connections.
// Several processes may prove the same pending replay at once; the proof is a pure
// function of the replay, and only the first verdict is kept.
class PostgresReplayStore : public ReplayStore {
 public:
  explicit PostgresReplayStore(PostgresScoreStore& scores) : scores_(scores) {}

  bool Attach(std::int64_t scoreId, const std::string& bytes, std::int64_t receivedAtMs,
              std::string& error) override;
  bool NextPending(PendingReplay& out, std::string& error) override;
  bool SetVerdict(std::int64_t scoreId, bool proven, const std::string& reason, std::string& error) override;
  bool ProvenBytes(std::int64_t scoreId, std::string& bytes, std::string& error) override;
  bool PendingCount(std::int64_t& rows, std::string& error) override;

 private:
  PostgresScoreStore& scores_;
};
