// Which database backs the stores, chosen once from --db.
#include "servers/ranking/PostgresReplayStore.h"
#include "servers/ranking/PostgresScoreStore.h"
#include "servers/ranking/SqliteReplayStore.h"
#include "servers/ranking/SqliteScoreStore.h"

std::unique_ptr<ScoreStore> ScoreStore::Open(const std::string& db, std::string& error) {
  if (IsPostgresUri(db)) return PostgresScoreStore::Open(db, error);
  return SqliteScoreStore::Open(db, error);
}

// The type of the score store already open decides here, not the form of db, so scores must be
// opened first. A PostgresScoreStore brings a Postgres replay store built on it, and db and error
// go unused.
std::unique_ptr<ReplayStore> ReplayStore::Open(const std::string& db, ScoreStore& scores, std::string& error) {
  if (auto* postgres = dynamic_cast<PostgresScoreStore*>(&scores)) {
    return std::make_unique<PostgresReplayStore>(*postgres);
  }
  return SqliteReplayStore::Open(db, scores, error);
}
