/*
 * Keeps replays in a database table and moves them from pending to a verdict. Attach inserts a
 * row, NextPending offers the pending one with the lowest score id, SetVerdict settles it, and
 * ProvenBytes serves only rows judged proven. Attach and SetVerdict call NoteChange once their
 * statement has succeeded, so that readers can tell the board has moved.
 */
#include "servers/ranking/PostgresReplayStore.h"

#include <cstdlib>

bool PostgresReplayStore::Attach(std::int64_t scoreId, const std::string& bytes, std::int64_t receivedAtMs,
                                 std::string& error) {
  // The final false forbids a retry: when the answer is lost the row may already be committed, and
  // a second insert would then break the primary key on score_id.
  PostgresRows stored = scores_.Pool().Run(
      "INSERT INTO replays (score_id, bytes, received_at_ms) VALUES ($1, $2, $3)",
      {PostgresParam::Number(scoreId), PostgresParam::Bytes(bytes), PostgresParam::Number(receivedAtMs)}, false);
  if (!stored.ok) {
    error = "cannot store the replay: " + stored.error;
    return false;
  }
  scores_.NoteChange();
  return true;
}

bool PostgresReplayStore::NextPending(PendingReplay& out, std::string& error) {
  PostgresRows next = scores_.Pool().Run(
      "SELECT r.score_id, r.bytes, s.name, s.score FROM replays r JOIN scores s ON s.id = r.score_id"
      " WHERE r.state = 'pending' ORDER BY r.score_id LIMIT 1");
  if (!next.ok) {
    error = "cannot read the pending replays: " + next.error;
    return false;
  }
  // An empty queue also returns false but leaves error alone, so a caller telling the two apart
  // must pass in an empty error.
  if (next.rows.empty()) return false;
  const auto& cells = next.rows[0];
  out.scoreId = std::strtoll(cells[0].value_or("0").c_str(), nullptr, 10);
  out.bytes = PostgresBytes(cells[1].value_or(""));
  out.name = cells[2].value_or("");
  out.score = static_cast<std::int32_t>(std::strtol(cells[3].value_or("0").c_str(), nullptr, 10));
  return true;
}

bool PostgresReplayStore::SetVerdict(std::int64_t scoreId, bool proven, const std::string& reason,
                                     std::string& error) {
  PostgresRows judged = scores_.Pool().Run(
      "UPDATE replays SET reason = $2, state = $3 WHERE score_id = $1 AND state = 'pending'",
      {PostgresParam::Number(scoreId), PostgresParam::Text(reason),
       PostgresParam::Text(proven ? "proven" : "unproven")});
  if (!judged.ok) {
    error = "cannot store the verdict: " + judged.error;
    return false;
  }
  // score_id is the primary key, so the count is 1 or 0. It is 0 for an unknown id and also for a
  // replay already judged, whose first verdict stands.
  if (judged.affected != 1) {
    error = "no such replay";
    return false;
  }
  scores_.NoteChange();
  return true;
}

bool PostgresReplayStore::ProvenBytes(std::int64_t scoreId, std::string& bytes, std::string& error) {
  PostgresRows found = scores_.Pool().Run("SELECT bytes FROM replays WHERE score_id = $1 AND state = 'proven'",
                                          {PostgresParam::Number(scoreId)});
  if (!found.ok) {
    error = "cannot read the replay: " + found.error;
    return false;
  }
  // No row means the id is unknown or its replay is pending or unproven; error stays untouched.
  if (found.rows.empty()) return false;
  bytes = PostgresBytes(found.rows[0][0].value_or(""));
  return true;
}

bool PostgresReplayStore::PendingCount(std::int64_t& rows, std::string& error) {
  PostgresRows counted = scores_.Pool().Run("SELECT COUNT(*) FROM replays WHERE state = 'pending'");
  if (!counted.ok || counted.rows.empty()) {
    error = "cannot count the pending replays: " + counted.error;
    return false;
  }
  rows = std::strtoll(counted.rows[0][0].value_or("0").c_str(), nullptr, 10);
  return true;
}
