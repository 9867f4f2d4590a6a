/*
 * Works on traces already parsed into JSON, one object per frame. GameFrames first cuts a trace
 * down to the game scene; the event search, drift and backlog functions read such a list, while
 * VerdictDisagreement looks only at the last line of each of two full traces.
 */
#include "MatchTrace.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using nlohmann::json;

std::vector<json> GameFrames(const std::vector<json>& trace) {
  std::vector<json> frames;
  for (const json& line : trace) {
    if (line["scene"] == "S_Game") frames.push_back(line);
  }
  return frames;
}

std::optional<size_t> FrameWithEvent(const std::vector<json>& frames, const char* type,
                                     const char* key, int value, int nth) {
  for (size_t i = 0; i < frames.size(); ++i) {
    for (const json& event : frames[i]["events"]) {
      // The type is tested first because a const lookup needs the key to exist. nth drops only on
      // a full match, so two matches in one frame count as two.
      if (event["type"] == type && event[key] == value && nth-- == 0) return i;
    }
  }
  return std::nullopt;
}

int LargestDrift(const std::vector<json>& game) {
  int largest = 0;
  for (const json& frame : game) {
    for (const json& event : frame["events"]) {
      if (event["type"] != "block_received") continue;
      const int theirs = event["FrameCount"];
      const int ours = frame["fields"]["FrameCount"];
      // A lead and a lag count alike; with no received block the result stays 0.
      largest = std::max(largest, std::abs(ours - theirs));
    }
  }
  return largest;
}

std::string VerdictDisagreement(const std::vector<json>& one, const std::vector<json>& other) {
  if (one.empty() || other.empty()) return "a trace is empty";
  const json& a = one.back();
  const json& b = other.back();
  if (a["scene"] != "S_Result" || b["scene"] != "S_Result") return "a game did not end on the result screen";
  const json& aCounts = a["ResultPeachNum"];
  const json& bCounts = b["ResultPeachNum"];
  // Each game stores its own count at index 0 and the opponent's at 1, so they are compared
  // crosswise: [50, 30] must meet [30, 50].
  if (aCounts[1] != bCounts[0] || bCounts[1] != aCounts[0]) {
    return "the final counts disagree: " + aCounts.dump() + " against " + bCounts.dump();
  }
  if (a["fields"].contains("LinkLostNote") || b["fields"].contains("LinkLostNote")) {
    return "a result shows the opponent's count as only the last one received";
  }
  const std::string aVerdict = a["fields"]["Verdict"]["Text"];
  const std::string bVerdict = b["fields"]["Verdict"]["Text"];
  // Equal counts require two draws; otherwise a draw on either side fails.
  const bool agree = aCounts[0] == aCounts[1] ? aVerdict == "DRAW" && bVerdict == "DRAW"
                                              : (aVerdict == "YOU WIN!") == (bVerdict == "YOU LOSE...") &&
                                                    aVerdict != bVerdict && aVerdict != "DRAW" && bVerdict != "DRAW";
  return agree ? "" : "the verdicts disagree: " + aVerdict + " against " + bVerdict;
}

int LongestBacklogRun(const std::vector<json>& game, int above) {
  int longest = 0, run = 0;
  for (const json& frame : game) {
    // A frame without Backlog counts as 0 and ends the run. With above = 2, backlogs 3, 4, 1, 5
    // give runs 1, 2, 0, 1, so the result is 2.
    run = frame["fields"].value("Backlog", 0) > above ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}
