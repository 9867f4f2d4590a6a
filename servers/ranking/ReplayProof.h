#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/wire/Replay.h"

// What a replay must keep to, beyond the format's own limits.
struct ProofLimits {
  // Presses of the left button in any 60 consecutive updates (one second of play); people
  // reach 15 to 20 in bursts.
  int maxClicksPerSecond = 20;
  // The generator's draws before the game: a day in the title screen takes about 600 000,
  // and every draw costs the proof time.
  std::uint64_t maxRandomDraws = 4'000'000;
  // Wall time for the replayed game; a whole game takes milliseconds.
  std::chrono::milliseconds timeBound{2000};
};

// The ranked game: the design's play time.
inline constexpr std::int32_t kRankedTimeLimit = 180;

struct ProofVerdict {
  bool proven = false;
  std::string reason;  // why not, in English, for the page, the JSON and the log; empty when proven
  std::int32_t count = 0;  // the count the replayed game reached, when it was played to its end
  bool played = false;
};

// Judges one replay received for the score claimedScore sent under claimedName: decodes
// it, checks that it names the same, its rules version, length, random position and
// click rate, then plays it with the game's own rules (PlayReplayGame). Proven when the
// game ends in the replay's last update with exactly claimedScore. Uses the game's process-wide state: at most one call at a time
// in the process, from one thread. Blocks for the proof, at most about limits.timeBound.
ProofVerdict ProveReplay(const std::uint8_t* data, std::size_t size, const std::string& claimedName,
                         std::int32_t claimedScore, const ProofLimits& limits);

// The largest number of left-button presses within any 60 consecutive updates.
int MostClicksInOneSecond(const Replay& replay);
