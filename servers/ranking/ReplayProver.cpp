#include "servers/ranking/ReplayProver.h"

#include <chrono>
#include <cstdio>

namespace {

// Between passes when nothing wakes the thread: picks up a store that was busy or
// failed a read.
constexpr std::chrono::seconds kIdlePass{30};

}  // namespace

ReplayProver::ReplayProver(ReplayStore& store, const ProofLimits& limits)
    : store_(store), limits_(limits), thread_([this] { Loop(); }) {}

ReplayProver::~ReplayProver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
      if (!store_.SetVerdict(replay.scoreId, verdict.proven, verdict.reason, error)) {
        std::fprintf(stderr, "orvessa-ranking: the proof of score %lld cannot be stored: %s\n",
                     static_cast<long long>(replay.scoreId), error.c_str());
        break;
      }
      std::fprintf(stderr, "orvessa-ranking: score %lld (%d) %s in %.1f ms%s%s\n",
                   static_cast<long long>(replay.scoreId), replay.score, verdict.proven ? "proven" : "unproven", ms,
                   verdict.proven ? "" : ": ", verdict.reason.c_str());
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (!error.empty()) std::fprintf(stderr, "orvessa-ranking: %s\n", error.c_str());
  }
}
