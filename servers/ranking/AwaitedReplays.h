#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// Which score a replay belongs to: the game sends it right after its score, from the
// same address, so each address's latest score waits here for a replay for
// kReplayWindow. Bounded: past maxAddresses, the oldest waiting score is forgotten (its
// replay, should it come, is refused). Thread-safe.
class AwaitedReplays {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReplayWindow{60};

  explicit AwaitedReplays(std::size_t maxAddresses) : maxAddresses_(maxAddresses) {}

  // The score scoreId was stored for a submission from peerKey.
  void Expect(const std::string& peerKey, std::int64_t scoreId, Clock::time_point now = Clock::now());
  // The score waiting for a replay from peerKey, which then waits no more; false when
  // none has within the window.
  bool Take(const std::string& peerKey, std::int64_t& scoreId, Clock::time_point now = Clock::now());

 private:
  struct Waiting {
    std::int64_t scoreId;
    Clock::time_point since;
  };
  const std::size_t maxAddresses_;
  std::mutex mutex_;
  std::unordered_map<std::string, Waiting> waiting_;
};
