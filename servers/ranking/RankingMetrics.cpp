/*
 * Turns what the ranking server does into counters, histograms and gauges in a shared registry.
 * The constructor looks up the series with fixed labels once and keeps pointers to them, so
 * reporting a submission, commit or proof needs no lookup; Request finds its series on each call
 * because route and status are known only then. The two gauges are callbacks that query the stores
 * when the registry calls them.
 */
#include "servers/ranking/RankingMetrics.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "net/wire/ScorePath.h"
#include "servers/common/MetricsRegistry.h"
#include "servers/ranking/ReplayStore.h"
#include "servers/ranking/ScoreStore.h"

namespace {

// Requests take from well under a millisecond (a cached page) to a commit's fsync or a
// client's whole deadline.
const std::vector<double> kRequestBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                            0.05,   0.1,   0.25,   0.5,   1,    2.5, 5, 10};
const std::vector<double> kCommitBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1};
// A whole game's proof takes some 10 ms; its bound is 2 s.
const std::vector<double> kProofBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};

// A bounded set of route labels: a path from the network never becomes a label.
const char* RouteOf(std::string_view path) {
  // The suffix tests accept any prefix and come before the /api/replay/ test, so a path matching
  // both is labelled by its suffix.
  if (path.ends_with(kScorePath)) return "submit";
  if (path == "/") return "page";
  if (path == "/api/top") return "api_top";
  if (path.ends_with(kReplayPath)) return "replay";
  if (path.starts_with("/api/replay/")) return "replay_download";
  return "other";
}

}  // namespace

RankingMetrics::RankingMetrics(MetricsRegistry& registry, ScoreStore& store) : registry_(registry) {
  // The names must stand in the order of SubmissionResult's values, since Submission uses the
  // value as the index. A new result needs its name here, a higher loop bound and room in
  // submissions_.
  static const char* const kResults[] = {"stored", "rate_limited", "wrong_content_type", "invalid",
                                         "store_failed"};
  for (int i = 0; i < 5; ++i) {
    submissions_[i] = &registry.Counter("orvessa_ranking_submissions_total",
                                        "Score submissions by how they ended.", {{"result", kResults[i]}});
  }
  commitSeconds_ = &registry.Histogram("orvessa_ranking_db_commit_duration_seconds",
                                       "Time of each database commit, one per batch of scores.", kCommitBounds);
  commits_[0] = &registry.Counter("orvessa_ranking_db_commits_total", "Database commits.", {{"result", "ok"}});
  commits_[1] = &registry.Counter("orvessa_ranking_db_commits_total", "Database commits.", {{"result", "failed"}});
  proofs_[0] = &registry.Counter("orvessa_ranking_replays_judged_total", "Replays judged, by verdict.",
                                 {{"verdict", "proven"}});
  proofs_[1] = &registry.Counter("orvessa_ranking_replays_judged_total", "Replays judged, by verdict.",
                                 {{"verdict", "unproven"}});
  proofSeconds_ = &registry.Histogram("orvessa_ranking_replay_proof_duration_seconds",
                                      "Wall time of each replay's proof.", kProofBounds);
  // The callback holds a reference, so the store must outlive any call the registry makes to it. A
  // failed count gives NaN, because 0 would read as an empty board.
  registry.GaugeFunction("orvessa_ranking_scores", "Scores stored in the database.", [&store] {
    std::int64_t rows = 0;
    std::string error;
    return store.Count(rows, error) ? static_cast<double>(rows) : std::numeric_limits<double>::quiet_NaN();
  });
}

void RankingMetrics::Request(std::string_view path, int status, double seconds) {
  // A path that matches no route and gets a 404 counts under route "other" and code "404". The
  // histogram leaves the code out, which keeps its series fewer.
  const char* route = RouteOf(path);
  registry_.Counter("orvessa_ranking_http_requests_total", "HTTP requests answered, by route and status.",
                    {{"route", route}, {"code", std::to_string(status)}})
      .Add();
  registry_.Histogram("orvessa_ranking_http_request_duration_seconds",
                      "Time from a whole request's arrival to its answer, by route.", kRequestBounds,
                      {{"route", route}})
      .Observe(seconds);
}

void RankingMetrics::Submission(SubmissionResult result) { submissions_[static_cast<int>(result)]->Add(); }

void RankingMetrics::Commit(double seconds, bool ok) {
  // Failed commits are timed too, so the histogram covers both outcomes while the counters
  // separate them.
  commitSeconds_->Observe(seconds);
  commits_[ok ? 0 : 1]->Add();
}

void RankingMetrics::Proof(bool proven, double seconds) {
  proofs_[proven ? 0 : 1]->Add();
  proofSeconds_->Observe(seconds);
}

void RankingMetrics::WatchReplays(ReplayStore& replays) {
  // Registered apart from the constructor, which is given no ReplayStore. The same lifetime rule
  // holds: replays must outlive the callback's last call.
  registry_.GaugeFunction("orvessa_ranking_replays_pending", "Replays stored and waiting for their proof.",
                          [&replays] {
                            std::int64_t rows = 0;
                            std::string error;
                            return replays.PendingCount(rows, error) ? static_cast<double>(rows)
                                                                     : std::numeric_limits<double>::quiet_NaN();
                          });
}
