#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "servers/ranking/RankingMetrics.h"
#include "servers/ranking/ReplayProof.h"
#include "servers/ranking/ReplayStore.h"

// Proves the stored replays one after another on a thread of its own, off the request
// path: the oldest pending replay first, each verdict stored before the next proof
// starts. One proof at a time is the cap on the work replays can cause (the game's rules
// keep process-wide state); replays received meanwhile wait in the store, and those
// left pending by a stop are proven after the next start. Each proof and its outcome
// is one log line on standard error.
class ReplayProver {
 public:
  // Starts the thread; store, and metrics when given, must outlive the prover.
  ReplayProver(ReplayStore& store, const ProofLimits& limits, RankingMetrics* metrics = nullptr);
  // Finishes the proof under way, then stops.
  ~ReplayProver();
  ReplayProver(const ReplayProver&) = delete;
  ReplayProver& operator=(const ReplayProver&) = delete;

  // A replay was stored: wakes the thread. Never blocks for long.
  void Wake();

 private:
  void Loop();

  ReplayStore& store_;
  const ProofLimits limits_;
  RankingMetrics* metrics_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = true;  // the first pass looks for replays left pending
  bool stopping_ = false;
  std::thread thread_;
};
