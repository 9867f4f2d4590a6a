/*
 * Renders the ranking rows as an HTML page for people and as JSON for programs. Both ways take
 * their places from CompetitionRanks and their replay links from ReplayPathOf, so page and JSON
 * agree on them. The page is built by appending to one string: fixed head, proven table or an
 * empty notice, unproven table if it has rows, footer. Neither way sorts, filters or cuts the
 * rows, so the caller must pass them in order and already split by list.
 */
#include "servers/ranking/LeaderboardPage.h"

#include <ctime>

#include <nlohmann/json.hpp>

namespace {

// The page shows the server's local time, as people near it read clocks.
std::string FormatLocalMinute(std::int64_t unixMs) {
  std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm parts{};
  // localtime_r fills the caller's own struct, whereas localtime shares one buffer between
  // threads. A time it cannot convert gives an empty cell rather than a failed page.
  if (localtime_r(&seconds, &parts) == nullptr) return "";
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &parts));
}

// The milliseconds are cut off, not rounded: 1999 becomes "1970-01-01T00:00:01Z". RenderTopJson
// sends the exact value beside it.
std::string FormatUtcIso(std::int64_t unixMs) {
  std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return "";
  char text[64];
  // strftime returns the length it wrote, or 0 when the text does not fit, so the string is then
  // empty and the undefined buffer is not read.
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

// 1234567 -> "1,234,567"; the game shows peach counts the same way, with "P".
std::string GroupDigits(std::int32_t value) {
  std::string digits = std::to_string(value);
  std::size_t first = digits[0] == '-' ? 1 : 0;
  // Works from the right, so an inserted comma does not shift the places still to come: "1234567"
  // gets one at 4, then at 1. The index is signed because it may drop below zero, as for "12",
  // where it starts at -1. With a minus sign the loop stops at 1, so "-123456" becomes "-123,456"
  // and not "-,123,456".
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3;
       at > static_cast<std::ptrdiff_t>(first); at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

// Ends inside an open main element, which kPageFoot closes; whatever is appended between the two
// lands in it. The class names in the style block must match those written by AppendTable and
// RenderLeaderboardPage.
constexpr const char* kPageHead = R"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>オルヴェサ スコアランキング</title>
<style>
  body { margin: 0; background: #fff8e7; color: #5a3a31;
         font-family: "Hiragino Maru Gothic ProN", "Meiryo", "VL PGothic", sans-serif; }
  header { background: #ff787c; color: #fff; text-align: center; padding: 24px 12px 20px;
           border-bottom: 6px solid #eb282d; }
  header h1 { margin: 0; font-size: 2em; letter-spacing: 0.1em;
              text-shadow: 2px 2px 0 #eb282d; }
  header p { margin: 6px 0 0; }
  main { max-width: 720px; margin: 24px auto; padding: 0 12px; }
  table { width: 100%; border-collapse: collapse; background: #fffdf6;
          border: 3px solid #ff787c; border-radius: 12px; overflow: hidden; }
  th { background: #ffe1dc; color: #eb282d; padding: 10px 8px; font-size: 0.95em; white-space: nowrap; }
  td { padding: 8px; border-top: 1px solid #ffd3cc; }
  tr:nth-child(even) td { background: #fff3ea; }
  td.rank { text-align: center; font-weight: bold; width: 4em; }
  td.name { word-break: break-all; }
  td.score { text-align: right; font-weight: bold; color: #eb282d; white-space: nowrap; }
  td.time { text-align: center; font-size: 0.85em; white-space: nowrap; }
  tr.top td.rank { color: #fff; }
  tr.top td.rank span { display: inline-block; min-width: 1.8em; line-height: 1.8em;
                        border-radius: 50%; background: #eb282d; }
  .empty { text-align: center; background: #fffdf6; border: 3px dashed #ff787c;
           border-radius: 12px; padding: 32px 12px; }
  footer { text-align: center; font-size: 0.85em; margin: 24px 0; color: #a0685c; }
  h2 { font-size: 1.2em; color: #eb282d; margin: 28px 0 8px; }
  h2 small { font-size: 0.7em; color: #a0685c; font-weight: normal; }
  .mark { display: inline-block; border-radius: 6px; padding: 0 6px; font-size: 0.8em; white-space: nowrap; }
  .mark.proven { background: #3c9a4c; color: #fff; }
  .mark.unproven { background: #d9c8c3; color: #5a3a31; }
  td.replay { text-align: center; font-size: 0.85em; white-space: nowrap; }
  td.replay a { color: #eb282d; }
  td.reason { font-size: 0.8em; color: #a0685c; }
</style>
</head>
<body>
<header>
<h1>スコアランキング</h1>
<p>オルヴェサ スコアアタック</p>
</header>
<main>
)";

constexpr const char* kPageFoot = R"(</main>
</body>
</html>
)";

}  // namespace

std::vector<int> CompetitionRanks(const std::vector<StoredScore>& rows) {
  std::vector<int> ranks(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Only the neighbour above is compared, so equal scores must stand next to each other. Scores
    // 900, 700, 700, 500 give 1, 2, 2, 4: a tie copies the rank above, and the next lower score
    // goes back to its position plus one.
    bool tied = i > 0 && rows[i].score == rows[i - 1].score;
    ranks[i] = tied ? ranks[i - 1] : static_cast<int>(i) + 1;
  }
  return ranks;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each input character is looked at once, so the '&' of an inserted entity is not escaped
    // again: "a<b" becomes "a&lt;b". Both quote characters are covered, which keeps the text
    // inside an attribute value whichever quote encloses it.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string ReplayPathOf(std::int64_t scoreId) { return "/api/replay/" + std::to_string(scoreId); }

namespace {

std::string ProofName(ProofState proof) {
  switch (proof) {
    case ProofState::NoReplay: return "none";
    case ProofState::Pending: return "pending";
    case ProofState::Proven: return "proven";
    case ProofState::Unproven: return "unproven";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new state is not handled.
  return "none";
}

// What the unproven list says of a score instead of the mark's reason.
std::string UnprovenNote(const StoredScore& row) {
  switch (row.proof) {
    case ProofState::NoReplay: return "リプレイなし";
    case ProofState::Pending: return "証明中";
    case ProofState::Unproven: return row.reason;
    case ProofState::Proven: return "";
  }
  return "";
}

void AppendTable(std::string& page, const std::vector<StoredScore>& rows, ScoreList list) {
  // The list, not each row's own proof, decides the mark, the last column and the download link.
  // An unproven row passed with ScoreList::Proven would be shown as proven.
  const bool proven = list == ScoreList::Proven;
  page += proven ? "<table class=\"proven\">\n<thead><tr><th>順位</th><th>なまえ</th><th>スコア</th><th>日時</th>"
                   "<th>リプレイ</th></tr></thead>\n<tbody>\n"
                 : "<table class=\"unproven\">\n<thead><tr><th>順位</th><th>なまえ</th><th>スコア</th><th>日時</th>"
                   "<th>状態</th></tr></thead>\n<tbody>\n";
  std::vector<int> ranks = CompetitionRanks(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StoredScore& row = rows[i];
    std::string rank = std::to_string(ranks[i]);
    // Goes by rank and not by row number, so ties can highlight more than three rows: ranks 1, 2,
    // 3, 3 give four. The unproven table has no highlighted places.
    page += proven && ranks[i] <= 3 ? "<tr class=\"top\"><td class=\"rank\"><span>" + rank + "</span></td>"
                                    : "<tr><td class=\"rank\">" + rank + "</td>";
    // <bdi> keeps a right-to-left name from reordering the rest of the row.
    page += "<td class=\"name\"><bdi>" + EscapeHtml(row.name) + "</bdi> ";
    page += proven ? "<span class=\"mark proven\" title=\"リプレイで証明済み\">✔ 証明済み</span>"
                   : "<span class=\"mark unproven\">未証明</span>";
    page += "</td><td class=\"score\">" + GroupDigits(row.score) + " P</td>";
    page += "<td class=\"time\">" + FormatLocalMinute(row.submittedAtMs) + "</td>";
    // The path needs no escaping, being a fixed prefix and a number. The note does, since for an
    // unproven row it is the stored reason text.
    page += proven ? "<td class=\"replay\"><a href=\"" + ReplayPathOf(row.id) + "\" download>ダウンロード</a></td>"
                   : "<td class=\"reason\">" + EscapeHtml(UnprovenNote(row)) + "</td>";
    page += "</tr>\n";
  }
  page += "</tbody>\n</table>\n";
}

}  // namespace

std::string RenderLeaderboardPage(const Leaderboard& board, int shownLimit) {
  std::string page = kPageHead;
  page += "<h2>証明済みのスコア <small>サーバーがリプレイを再生して確かめた記録</small></h2>\n";
  if (board.proven.empty()) {
    // The notice depends on the other list too: "no scores yet" would be untrue above a filled
    // unproven table, so that case says only that none is proven yet.
    page += board.unproven.empty() ? "<div class=\"empty\"><p>まだスコアがありません。</p>"
                                   : "<div class=\"empty\"><p>まだ証明済みのスコアがありません。</p>";
    page += "<p>スコアアタックで遊んで、最初の記録を残そう！</p></div>\n";
  } else {
    AppendTable(page, board.proven, ScoreList::Proven);
  }
  if (!board.unproven.empty()) {
    page += "<h2>未証明のスコア <small>リプレイがない、または再生して一致しなかった記録</small></h2>\n";
    AppendTable(page, board.unproven, ScoreList::Unproven);
  }
  // shownLimit is only printed here; the caller must have limited both lists to the same number.
  page += "<footer><p>それぞれ上位" + std::to_string(shownLimit) +
          "位までを表示しています。</p>"
          "<p>ゲームの結果画面で名前を入れて送信すると、ここに載ります。"
          "送られたリプレイをサーバーがゲームと同じルールで再生し、同じスコアになれば証明済みです。</p></footer>\n";
  page += kPageFoot;
  return page;
}

std::string RenderTopJson(const std::vector<StoredScore>& rows, ScoreList list) {
  // Created as an array explicitly, so that a list without rows is sent as [] and not as null.
  nlohmann::json scores = nlohmann::json::array();
  std::vector<int> ranks = CompetitionRanks(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StoredScore& row = rows[i];
    nlohmann::json entry = {{"rank", ranks[i]},
                            {"name", row.name},
                            {"score", row.score},
                            {"submitted_at", FormatUtcIso(row.submittedAtMs)},
                            {"submitted_at_ms", row.submittedAtMs},
                            {"proven", row.proof == ProofState::Proven},
                            {"proof", ProofName(row.proof)}};
    // The optional keys follow the row's own proof, while the outer "list" value follows the
    // parameter. A pending row or one without a replay carries neither key, so clients must not
    // expect them.
    if (row.proof == ProofState::Proven) entry["replay"] = ReplayPathOf(row.id);
    if (row.proof == ProofState::Unproven) entry["reason"] = row.reason;
    scores.push_back(std::move(entry));
  }
  // Names are checked on the way in; replacing instead of throwing keeps one
  // row edited by hand in the file from breaking the endpoint.
  return nlohmann::json{{"list", list == ScoreList::Proven ? "proven" : "unproven"}, {"scores", scores}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}
