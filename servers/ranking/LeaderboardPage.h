#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servers/ranking/ScoreStore.h"

// Competition ranks ("1, 2, 2, 4") for rows already ordered best first.
std::vector<int> CompetitionRanks(const std::vector<StoredScore>& rows);

// Replaces the characters that are markup in HTML text and attribute values.
std::string EscapeHtml(std::string_view text);

// The leaderboard as a complete HTML page (UTF-8, no scripts). Names are
// untrusted and always escaped. `shownLimit` is the number of places the
// page promises to show.
std::string RenderLeaderboardPage(const std::vector<StoredScore>& rows, int shownLimit);

// The same rows as JSON: {"scores":[{"rank","name","score","submitted_at",
// "submitted_at_ms"}...]} with times in UTC (ISO 8601).
std::string RenderTopJson(const std::vector<StoredScore>& rows);
