// Reading a whole match back from a game's trace: its game-scene frames, the frames that
// carry a given block or event, and how far the two games' clocks ran apart.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Frames of the game scene, in order.
std::vector<nlohmann::json> GameFrames(const std::vector<nlohmann::json>& trace);

// Index of the n-th frame (0-based) with an event of the type whose key has value.
std::optional<size_t> FrameWithEvent(const std::vector<nlohmann::json>& frames, const char* type,
                                     const char* key, int value, int nth = 0);

// The largest difference between a received block's FrameCount and the receiver's own
// FrameCount when it took the block, over the game-scene frames of one game.
int LargestDrift(const std::vector<nlohmann::json>& game);

// What is wrong with the ends of two games' traces that played one match against each
// other, empty when nothing is: both must end on the result screen, each knowing the
// other's own final count (and neither noting a lost link), with verdicts that agree (one
// WIN and one LOSE, or two DRAWs).
std::string VerdictDisagreement(const std::vector<nlohmann::json>& one, const std::vector<nlohmann::json>& other);

// The most consecutive game-scene frames that began with more than `above` received
// blocks waiting.
int LongestBacklogRun(const std::vector<nlohmann::json>& game, int above);
