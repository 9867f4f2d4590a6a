/*
 * Decides whether a replay proves its score, running the cheap checks on the decoded data first
 * and the replayed game last. The first check that fails ends the proof and supplies the reason.
 * Only a game played to its end fills in the count, even when that count then differs from the
 * claim.
 */
#include "servers/ranking/ReplayProof.h"

#include <algorithm>
#include <vector>

#include "game/RulesVersion.h"
#include "net/wire/ReplayCodec.h"
#include "scene/ReplayGame.h"

namespace {

constexpr std::size_t kUpdatesPerSecond = 60;

// Used for failures without a finished game, so played stays false and count 0.
ProofVerdict Unproven(std::string reason) {
  ProofVerdict verdict;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

// Collects the updates in which the button goes down, then slides a window over them, for a cost
// that grows linearly with the replay's length.
int MostClicksInOneSecond(const Replay& replay) {
  std::vector<std::size_t> presses;
  // A button already held when the replay starts is not a new press until it has been released.
  bool down = replay.LeftHeldBefore;
  for (std::size_t i = 0; i < replay.Updates.size(); ++i) {
    if (replay.Updates[i].LeftDown && !down) presses.push_back(i);
    down = replay.Updates[i].LeftDown;
  }
  int most = 0;
  std::size_t first = 0;
  for (std::size_t last = 0; last < presses.size(); ++last) {
    while (presses[last] - presses[first] >= kUpdatesPerSecond) ++first;
    // The window covers 60 updates, so presses 60 apart do not share one. For presses at 0, 59 and
    // 60 the window drops 0 when it reaches 60, and the result is 2.
    most = std::max(most, static_cast<int>(last - first + 1));
  }
  return most;
}

ProofVerdict ProveReplay(const std::uint8_t* data, std::size_t size, const std::string& claimedName,
                         std::int32_t claimedScore, const ProofLimits& limits) {
  if (size > kReplayMaxBytes) return Unproven("the replay is larger than " + std::to_string(kReplayMaxBytes) + " bytes");
  Replay replay;
  // The later checks read the decoded fields, so nothing is compared until decoding has succeeded.
  if (const ReplayDecodeError error = DecodeReplay(data, size, replay); error != ReplayDecodeError::None) {
    return Unproven(std::string("the replay cannot be read: ") + ReplayDecodeErrorText(error));
  }
  if (replay.RulesVersion != kRulesVersion) {
    return Unproven("rules version " + std::to_string(replay.RulesVersion) + " is not known to this server (it knows " +
                    std::to_string(kRulesVersion) + ")");
  }
  if (replay.ClaimedScore != claimedScore) {
    return Unproven("the replay claims " + std::to_string(replay.ClaimedScore) + ", the score sent was " +
                    std::to_string(claimedScore));
  }
  if (replay.Name != claimedName) return Unproven("the replay was played under another name");
  if (replay.TimeLimit != kRankedTimeLimit) {
    return Unproven("a game of " + std::to_string(replay.TimeLimit) + " seconds, not the ranked " +
                    std::to_string(kRankedTimeLimit));
  }
  if (replay.RandomDraws > limits.maxRandomDraws) {
    return Unproven("the random generator had drawn " + std::to_string(replay.RandomDraws) + " numbers, over the " +
                    std::to_string(limits.maxRandomDraws) + " allowed");
  }
  // The limit itself is allowed: with the default of 20, 20 clicks pass and 21 do not.
  if (const int clicks = MostClicksInOneSecond(replay); clicks > limits.maxClicksPerSecond) {
    return Unproven(std::to_string(clicks) + " clicks within one second, over the " +
                    std::to_string(limits.maxClicksPerSecond) + " a person reaches");
  }

  // The deadline is fixed here, so decoding and the checks above do not use up the game's time.
  const ReplayGameResult result = PlayReplayGame(replay, std::chrono::steady_clock::now() + limits.timeBound);
  switch (result.Ending) {
    case ReplayGameResult::Finished: break;
    case ReplayGameResult::GameEndedEarly: return Unproven("the replay goes on after the game ended");
    case ReplayGameResult::ReplayEndedEarly: return Unproven("the replay ends before the game does");
    case ReplayGameResult::OutOfTime:
      return Unproven("the proof took longer than " + std::to_string(limits.timeBound.count()) + " ms");
    case ReplayGameResult::NotPlayable: return Unproven("the replay cannot be played");
  }
  ProofVerdict verdict;
  verdict.played = true;
  verdict.count = result.FinalCount;
  // The game was finished, so the verdict carries its count along with the reason; Unproven would
  // lose both played and count.
  if (result.FinalCount != claimedScore) {
    verdict.reason = "the game ends with " + std::to_string(result.FinalCount) + ", not the claimed " +
                     std::to_string(claimedScore);
    return verdict;
  }
  verdict.proven = true;
  return verdict;
}
