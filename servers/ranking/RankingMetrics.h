// What the ranking server counts for its operator, registered in one MetricsRegistry.
#pragma once

#include <string_view>

class MetricsRegistry;
class MetricCounter;
class MetricHistogram;
class ReplayStore;
class ScoreStore;

// How a submission ended, one label value each.
enum class SubmissionResult { Stored, RateLimited, WrongContentType, Invalid, StoreFailed };

// Counters are bumped from the request threads and the store's writer; all
// calls are thread-safe and lock-free once the first of each label set is seen.
class RankingMetrics {
 public:
  // Registers every figure; the number of stored scores is read from `store` at
  // each scrape. Both must outlive this object.
  RankingMetrics(MetricsRegistry& registry, ScoreStore& store);

  // One answered request; `path` is the request's path, grouped into a few routes.
  void Request(std::string_view path, int status, double seconds);
  void Submission(SubmissionResult result);
  void Commit(double seconds, bool ok);
  // One replay judged, and the proof's time.
  void Proof(bool proven, double seconds);
  // Adds the replays still waiting for their proof, read from `replays` at each scrape;
  // it must outlive this object.
  void WatchReplays(ReplayStore& replays);

 private:
  MetricsRegistry& registry_;
  MetricCounter* submissions_[5];
  MetricHistogram* commitSeconds_;
  MetricCounter* commits_[2];
  MetricCounter* proofs_[2];
  MetricHistogram* proofSeconds_;
};
