#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/wire/ScorePath.h"
#include "servers/ranking/LeaderboardPage.h"
#include "servers/ranking/AwaitedReplays.h"
#include "servers/ranking/BoundedHttpServer.h"
#include "servers/ranking/RankingMetrics.h"
#include "servers/ranking/RenderCache.h"
#include "servers/ranking/ReplayProver.h"
#include "servers/ranking/ReplayStore.h"
#include "servers/ranking/ScoreStore.h"
#include "servers/ranking/SubmissionRateLimit.h"

// Places shown on the leaderboard page, and the most /api/top returns.
inline constexpr int kLeaderboardPlaces = 100;

// What one server allows.
struct RankingLimits {
  HttpLimits http;
  // Per address (an IPv6 /64), about what hosted leaderboards allow a player.
  std::size_t submissionsPerMinute = 60;
  ProofLimits proof;
};

// Addresses whose recent submissions are remembered; past this, submissions
// from new addresses wait until some allowance has refilled.
inline constexpr std::size_t kMaxRateTrackedAddresses = 100000;

// The HTTP face of the ranking: score submission at kScorePath, the replay that follows
// it at kReplayPath, the leaderboard page at "/", the JSON lists at
// "/api/top?limit=N&list=proven|unproven" and each proven replay at "/api/replay/ID".
// The stores, the prover, and the metrics when given, must outlive the server.
class RankingService {
 public:
  RankingService(ScoreStore& store, ReplayStore& replays, ReplayProver& prover, const RankingLimits& limits,
                 RankingMetrics* metrics = nullptr);

  // Binds the listening socket; port 0 lets the system choose. Returns the
  // bound port, or -1 with `error` set. Does not block.
  int Bind(const std::string& host, int port, std::string& error);

  // Serves until Stop() is called; requests being handled then are finished.
  // Returns false if the listener failed. Blocks.
  bool Run();

  // Makes a running Run() return; has no effect before Run() is listening.
  // Safe to call from any thread.
  void Stop();

 private:
  void Submit(const httplib::Request& req, httplib::Response& res);
  void SubmitReplay(const httplib::Request& req, httplib::Response& res);
  void DownloadReplay(const httplib::Request& req, httplib::Response& res);
  void Count(SubmissionResult result);
  void Page(const httplib::Request& req, httplib::Response& res);
  void Top(const httplib::Request& req, httplib::Response& res);

  // The answer for `key` rendered from the best `limit` rows of both lists, from the
  // cache while nothing has been stored since; null if the store cannot be read.
  std::shared_ptr<const std::string> Rendered(int key, int limit, std::string (*render)(const Leaderboard&, int));

  ScoreStore& store_;
  ReplayStore& replays_;
  ReplayProver& prover_;
  RankingMetrics* metrics_;
  RenderCache cache_;
  const std::size_t submissionsPerMinute_;
  SubmissionRateLimit submissionRate_;
  AwaitedReplays awaited_;
  BoundedHttpServer http_;
};
