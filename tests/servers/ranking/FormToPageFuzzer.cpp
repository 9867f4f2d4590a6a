// libFuzzer target for score submissions: any body goes through the form parser, and
// whatever it accepts is rendered on the leaderboard page and in the JSON list. An
// accepted name keeps every promise of the check, and on the page and in the JSON it
// is confined to its own text: it can neither end its cell or string nor change what
// surrounds it, and it reads back as exactly the name that was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "servers/ranking/LeaderboardPage.h"
#include "servers/ranking/NameCharacters.h"
#include "servers/ranking/Submission.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// What `rendered` holds in place of the marker in `withMarker`: the rest of the two
// texts must be identical.
std::string_view SpliceOf(const std::string& rendered, const std::string& withMarker,
                          std::string_view marker) {
  std::size_t at = withMarker.find(marker);
  Require(at != std::string::npos);
  std::size_t suffix = withMarker.size() - at - marker.size();
  Require(rendered.size() >= at + suffix);
  Require(rendered.compare(0, at, withMarker, 0, at) == 0);
  Require(rendered.compare(rendered.size() - suffix, suffix, withMarker, at + marker.size(),
                           suffix) == 0);
  return std::string_view(rendered).substr(at, rendered.size() - at - suffix);
}

// Inverse of the page's escaping; aborts on anything the escaping never produces.
std::string UnescapeHtml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    Require(c != '<' && c != '>' && c != '"' && c != '\'');
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [entity, plain] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out.push_back(plain);
        i += entity.size();
        known = true;
        break;
      }
    }
    Require(known);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SubmissionCheck check = ParseSubmission(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!check.submission) {
    Require(!check.error.empty());
    return 0;
  }
  const Submission& accepted = *check.submission;
  Require(!accepted.name.empty() && accepted.name.size() <= kMaxNameBytes);
  Require(IsPrintableUtf8(accepted.name));
  // What is stored is already in its one spelling and passes the check again as it is.
  NameCheck again = CheckName(accepted.name, kMaxNameBytes);
  Require(again.error.empty() && again.name == accepted.name);

  // The score is a number the server formats itself; the name is what is checked, so
  // every row carries the same score and time, and the page around the name is the same
  // for every input. The marker is a control character, which no accepted name holds.
  static const std::string marker = "\x01";
  const auto row = [](const std::string& name) {
    return StoredScore{.id = 1, .name = name, .score = 1, .submittedAtMs = 1797000000000, .proof = ProofState::Proven, .reason = {}};
  };
  static const std::vector<StoredScore> markerRows = {row(marker)};
  static const std::string markerPage = RenderLeaderboardPage({markerRows, {}}, 100);
  static const std::string markerJson = RenderTopJson(markerRows, ScoreList::Proven);
  const std::vector<StoredScore> rows = {row(accepted.name)};

  const std::string page = RenderLeaderboardPage({rows, {}}, 100);
  std::string_view cell = SpliceOf(page, markerPage, marker);
  Require(UnescapeHtml(cell) == accepted.name);

  const std::string json = RenderTopJson(rows, ScoreList::Proven);
  std::string_view jsonText = SpliceOf(json, markerJson, "\\u0001");
  for (unsigned char c : jsonText) Require(c >= 0x20);
  try {
    Require(nlohmann::json::parse("\"" + std::string(jsonText) + "\"") == accepted.name);
  } catch (const nlohmann::json::exception&) {
    std::abort();
  }
  return 0;
}
