/*
 * Runs a single background thread that drains the pending replays from the store, proves each one
 * and writes its verdict back. Wake and the destructor only set flags under the mutex and signal;
 * the thread reads them between proofs. The store itself is the queue, so one wake-up is enough
 * for several replays.
 */
#include "servers/ranking/ReplayProver.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "servers/ranking/RequestLog.h"

namespace {

// Between passes when nothing wakes the thread: picks up a store that was busy or
// failed a read.
constexpr std::chrono::seconds kIdlePass{30};

}  // namespace

// thread_ is the last member, so the flags, the mutex and the condition variable exist before Loop
// first uses them.
ReplayProver::ReplayProver(ReplayStore& store, const ProofLimits& limits, RankingMetrics* metrics)
    : store_(store), limits_(limits), metrics_(metrics), thread_([this] { Loop(); }) {}

ReplayProver::~ReplayProver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the change cannot fall between the thread's test of the flag and its
    // wait, where the signal would be lost.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ReplayProver::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void ReplayProver::Loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kIdlePass, [this] { return woken_ || stopping_; });
      if (stopping_) return;
      // Cleared before the store is read: a Wake during the pass sets it again and causes another
      // pass, so a replay attached late is not left until the idle pass.
      woken_ = false;
    }
    PendingReplay replay;
    std::string error;
    while (store_.NextPending(replay, error)) {
      const auto began = std::chrono::steady_clock::now();
      const ProofVerdict verdict =
          ProveReplay(reinterpret_cast<const std::uint8_t*>(replay.bytes.data()), replay.bytes.size(), replay.name,
                      replay.score, limits_);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
      const std::string id = std::to_string(replay.scoreId);
      // Counted before the verdict shows on the board, so that a scrape after it sees it.
      if (metrics_ != nullptr) metrics_->Proof(verdict.proven, ms / 1000);
      if (!store_.SetVerdict(replay.scoreId, verdict.proven, verdict.reason, error)) {
        WriteServerLine(stderr, LogLevel::Error, "proof_not_stored",
                        "the proof of score " + id + " cannot be stored: " + error, {{"score_id", id}, {"reason", error}});
        // Leaves the pass instead of asking for the next replay; this one has no stored verdict
        // and could be handed out again at once. The next wake-up or idle pass retries.
        break;
      }
      char took[32];
      std::snprintf(took, sizeof took, "%.1f", ms);
      WriteServerLine(stderr, LogLevel::Info, verdict.proven ? "replay_proven" : "replay_unproven",
                      "score " + id + " (" + std::to_string(replay.score) + ") " +
                          (verdict.proven ? "proven" : "unproven: " + verdict.reason) + " in " + took + " ms",
                      {{"score_id", id}, {"score", std::to_string(replay.score)}, {"ms", took}, {"reason", verdict.reason}});
      // Checked after each proof, so a stop does not wait for the whole backlog.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (!error.empty()) WriteServerLine(stderr, LogLevel::Error, "replays_unreadable", error, {{"reason", error}});
  }
}
