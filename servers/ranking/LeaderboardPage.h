#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servers/ranking/ScoreStore.h"

// Competition ranks ("1, 2, 2, 4") for rows already ordered best first.
std::vector<int> CompetitionRanks(const std::vector<StoredScore>& rows);

// Replaces the characters that are markup in HTML text and attribute values.
std::string EscapeHtml(std::string_view text);

// The board's two lists, each best first.
struct Leaderboard {
  std::vector<StoredScore> proven;
  std::vector<StoredScore> unproven;
};

// The leaderboard as a complete HTML page (UTF-8, no scripts): the proven scores first,
// each with its mark and a link to its replay, then the other scores in a list of their
// own, marked unproven. Names are untrusted and always escaped. `shownLimit` is the
// number of places the page promises to show in each list.
std::string RenderLeaderboardPage(const Leaderboard& board, int shownLimit);

// One list as JSON: {"list":"proven"|"unproven","scores":[{"rank","name","score",
// "submitted_at","submitted_at_ms","proven","proof"[,"replay"][,"reason"]}...]} with times
// in UTC (ISO 8601). "proof" is "proven", "pending", "unproven" or "none" (no replay
// came); "replay" is the proven replay's path, "reason" why a replay does not prove.
std::string RenderTopJson(const std::vector<StoredScore>& rows, ScoreList list);

// Where the proven replay of a score is downloaded.
std::string ReplayPathOf(std::int64_t scoreId);
