/*
 * Filters and searches the JSON lines of a trace; an index returned here counts within the list
 * passed in, not within the whole trace.
 */
#include "MatchTrace.h"

#include <algorithm>
#include <cstdlib>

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
      // The && chain lowers nth on a full match alone: with nth 1 the first match brings it to 0
      // and the second returns. Two matches in one frame count separately.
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
      // A lead of either game counts; without received blocks the result stays 0.
      largest = std::max(largest, std::abs(ours - theirs));
    }
  }
  return largest;
}
