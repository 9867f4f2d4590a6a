/*
 * Answers the ranking's HTTP requests by passing each to a handler that works on the stores and
 * the prover. A score goes through the rate limit, the type check and the parser into the score
 * store, and its id is then left in awaited_ under the sender's address. The replay that follows
 * is matched by that address alone, attached to the score and left to the prover. Page and Top
 * read through Rendered, which shares one cache between them. Bind has to succeed before Run.
 */
#include "servers/ranking/RankingService.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "net/wire/ReplayCodec.h"
#include "servers/ranking/LeaderboardPage.h"
#include "servers/ranking/PeerAddress.h"
#include "servers/ranking/Submission.h"

namespace {

// The game's score path arrives either in origin form ("/contents/24/authtest.php") or, as
// the game writes its request line, in absolute form ("http://HOST/contents/24/authtest.php").
// httplib matches the whole request path, so the pattern takes both.
std::string PathPattern(const char* path) {
  // The group is optional and does not capture. The host part stops at the first slash, so it
  // cannot swallow any of the path.
  std::string pattern = "(?:http://[^/?#]*)?";
  for (const char* c = path; *c != '\0'; ++c) {
    // Escaped so that the dot in "authtest.php" matches only a dot; unescaped, "authtestXphp"
    // would match too.
    if (std::strchr(".^$|()[]{}*+?\\", *c) != nullptr) pattern += '\\';
    pattern += *c;
  }
  return pattern;
}

constexpr int kDefaultApiLimit = 10;
// JSON lists are cached under their length (1 to 100), the unproven ones 1000 higher,
// the page under 0.
constexpr int kPageKey = 0;
constexpr int kUnprovenKeys = 1000;
// Scores from this many addresses at once wait for their replays.
constexpr std::size_t kMaxAwaitedReplays = 100000;

// Applied while the members are initialised, because http_ takes its limits at construction. Only
// the replay path gets the larger body limit; the standard one stays as the caller set it.
HttpLimits WithReplayBodies(HttpLimits http) {
  http.bodies.large = kReplayMaxBytes;
  http.bodies.largePath = kReplayPath;
  return http;
}

// The unused int gives both JSON renderers the signature that Rendered takes, the same as the
// page's renderer.
std::string RenderProvenJson(const Leaderboard& board, int) { return RenderTopJson(board.proven, ScoreList::Proven); }
std::string RenderUnprovenJson(const Leaderboard& board, int) {
  return RenderTopJson(board.unproven, ScoreList::Unproven);
}

// Wall-clock time rather than a steady clock, because the value is stored and must keep its
// meaning after a restart.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Parameters, trailing spaces and case are ignored: "Application/X-WWW-Form-Urlencoded ;
// charset=utf-8" is accepted. A missing header gives an empty type and is refused.
bool IsFormBody(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  std::string mediaType = type.substr(0, type.find(';'));
  while (!mediaType.empty() && mediaType.back() == ' ') mediaType.pop_back();
  // The cast matters: std::tolower is undefined for a negative char, which a header byte above 127
  // can be.
  for (char& c : mediaType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return mediaType == "application/x-www-form-urlencoded";
}

}  // namespace

// The handlers capture this and run on the members. http_ is declared last in the class, so it is
// destroyed first, while the cache and the limiters its handlers use still exist.
RankingService::RankingService(ScoreStore& store, ReplayStore& replays, ReplayProver& prover,
                               const RankingLimits& limits, RankingMetrics* metrics)
    : store_(store),
      replays_(replays),
      prover_(prover),
      metrics_(metrics),
      submissionsPerMinute_(limits.submissionsPerMinute),
      submissionRate_(limits.submissionsPerMinute, kMaxRateTrackedAddresses),
      awaited_(kMaxAwaitedReplays),
      http_(WithReplayBodies(limits.http)) {
  http_.Post(PathPattern(kScorePath), [this](const httplib::Request& req, httplib::Response& res) {
    Submit(req, res);
  });
  http_.Get(PathPattern(kScorePath), [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "POST");
    Reply(res, 405, "scores are sent with POST");
  });
  http_.Post(PathPattern(kReplayPath), [this](const httplib::Request& req, httplib::Response& res) {
    SubmitReplay(req, res);
  });
  // Eighteen digits at most keeps std::stoll in DownloadReplay within 64 bits: 999999999999999999
  // is below 9223372036854775807. Longer or non-numeric ids do not match this route.
  http_.Get(R"(/api/replay/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
    DownloadReplay(req, res);
  });
  http_.Get("/", [this](const httplib::Request& req, httplib::Response& res) { Page(req, res); });
  if (metrics_ != nullptr) {
    http_.SetRequestObserver([this](const httplib::Request& req, const httplib::Response& res, double seconds) {
      metrics_->Request(req.path, res.status, seconds);
    });
  }
  http_.Get("/api/top", [this](const httplib::Request& req, httplib::Response& res) {
    Top(req, res);
  });
}

int RankingService::Bind(const std::string& host, int port, std::string& error) {
  // Cleared so that an error left by an earlier call is not reported as the reason for this one.
  errno = 0;
  int bound = port == 0 ? http_.bind_to_any_port(host) : (http_.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    if (errno != 0) error += std::string(": ") + std::strerror(errno);
    if (port > 0 && port < 1024 && errno == EACCES) {
      error += " (ports below 1024 need privileges; try --port 8080)";
    }
    return -1;
  }
  return bound;
}

bool RankingService::Run() { return http_.Serve(); }

void RankingService::Stop() { http_.stop(); }

void RankingService::Count(SubmissionResult result) {
  if (metrics_ != nullptr) metrics_->Submission(result);
}

// Each way out counts exactly one SubmissionResult. The allowance is asked for before the body is
// looked at, so requests with a wrong type or an unreadable form are held to it as well.
void RankingService::Submit(const httplib::Request& req, httplib::Response& res) {
  const std::string peer = PeerKeyOfText(req.remote_addr);
  // Processes sharing one database share each address's allowance through it.
  std::optional<long> shared = store_.TakeSharedAllowance(peer, submissionsPerMinute_);
  // The test is whether shared holds a value, not what the value is: a shared wait of 0 lets the
  // score through without asking the local limiter. Only an empty result falls back to
  // submissionRate_.
  if (long wait = shared ? *shared : submissionRate_.Take(peer); wait > 0) {
    Count(SubmissionResult::RateLimited);
    res.set_header("Retry-After", std::to_string(wait));
    Reply(res, 429, "too many scores from this address; try again in " + std::to_string(wait) +
                        " s");
    return;
  }
  if (!IsFormBody(req)) {
    Count(SubmissionResult::WrongContentType);
    Reply(res, 415, "Content-Type must be application/x-www-form-urlencoded");
    return;
  }
  SubmissionCheck check = ParseSubmission(req.body);
  if (!check.submission) {
    Count(SubmissionResult::Invalid);
    Reply(res, 400, check.error);
    return;
  }
  std::string error;
  std::int64_t id = 0;
  if (!store_.Add(*check.submission, NowMs(), error, &id)) {
    // The store's own error goes to the log detail, while the client gets a general message.
    BoundedHttpServer::SetLogDetail(error);
    Count(SubmissionResult::StoreFailed);
    Reply(res, 503, "the score could not be stored; please try again later");
    return;
  }
  // Done after Add, which supplies the id, and before the reply, so a replay sent as soon as "OK"
  // arrives finds its score waiting.
  awaited_.Expect(PeerKeyOfText(req.remote_addr), id);
  Count(SubmissionResult::Stored);
  Reply(res, 200, "OK");
}

// The replay is stored as it came, whatever it holds: the proof, on its own thread,
// judges it and records why it does not prove its score. Only the size is checked here,
// before anything is stored.
void RankingService::SubmitReplay(const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > kReplayMaxBytes) {
    Reply(res, 413, "a replay is at most " + std::to_string(kReplayMaxBytes) + " bytes");
    return;
  }
  std::int64_t scoreId = 0;
  // The request names no score; the address key, built as in Submit, is the only link to one.
  if (!awaited_.Take(PeerKeyOfText(req.remote_addr), scoreId)) {
    Reply(res, 409, "no score from this address waits for a replay; send the score first");
    return;
  }
  std::string error;
  if (!replays_.Attach(scoreId, req.body, NowMs(), error)) {
    BoundedHttpServer::SetLogDetail(error);
    Reply(res, 503, "the replay could not be stored; the score stands unproven");
    return;
  }
  // Woken only after Attach has succeeded, so the prover's next look at the store can find the
  // replay.
  prover_.Wake();
  Reply(res, 202, "the replay is stored; its proof follows");
}

void RankingService::DownloadReplay(const httplib::Request& req, httplib::Response& res) {
  const std::int64_t scoreId = std::stoll(req.matches[1]);
  std::string bytes;
  std::string error;
  // An empty error means there is no proven replay, which is a 404; a set one means the read
  // failed, which is a 503 and worth a retry.
  if (!replays_.ProvenBytes(scoreId, bytes, error)) {
    if (!error.empty()) {
      BoundedHttpServer::SetLogDetail(error);
      Reply(res, 503, "the replay cannot be read right now");
    } else {
      Reply(res, 404, "no proven replay for that score");
    }
    return;
  }
  res.set_header("Content-Disposition",
                 "attachment; filename=\"orvessa-" + std::to_string(scoreId) + ".orvreplay\"");
  res.set_content(bytes, "application/octet-stream");
}

// The cache compares only key and generation, so a key must stand for one pairing of limit and
// renderer. The returned text is shared and stays valid when a later commit replaces the entry.
std::shared_ptr<const std::string> RankingService::Rendered(int key, int limit,
                                                            std::string (*render)(const Leaderboard&, int)) {
  // The generation is read before the rows: if a commit lands in between, the
  // text is stored under the older generation and the next request redoes it.
  std::uint64_t generation = store_.Generation();
  if (auto cached = cache_.Find(key, generation)) return cached;
  Leaderboard board;
  std::string error;
  // Both lists are read whichever one the renderer uses. A failure returns before the cache is
  // touched, so the next request tries again.
  if (!store_.Top(ScoreList::Proven, limit, board.proven, error) ||
      !store_.Top(ScoreList::Unproven, limit, board.unproven, error)) {
    BoundedHttpServer::SetLogDetail(error);
    return nullptr;
  }
  auto text = std::make_shared<const std::string>(render(board, limit));
  cache_.Store(key, generation, text);
  return text;
}

void RankingService::Page(const httplib::Request&, httplib::Response& res) {
  auto page = Rendered(kPageKey, kLeaderboardPlaces, RenderLeaderboardPage);
  if (page == nullptr) {
    Reply(res, 503, "the leaderboard cannot be read right now");
    return;
  }
  // The page never needs scripts, so the browser is told to run none even if
  // something slipped past the escaping.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                 "form-action 'none'; frame-ancestors 'none'");
  res.set_content(*page, "text/html; charset=utf-8");
}

void RankingService::Top(const httplib::Request& req, httplib::Response& res) {
  int limit = kDefaultApiLimit;
  if (req.has_param("limit")) {
    std::string text = req.get_param_value("limit");
    // On failure from_chars leaves limit alone and reports why. "12x" stops early and "" has no
    // digits, so both get a 400, as does "0".
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // A number too large for int is treated like any other large request: "99999999999" gives 100
    // places. A negative one of that size falls through to the 400.
    if (ec == std::errc::result_out_of_range && !text.empty() && text[0] != '-') {
      limit = kLeaderboardPlaces;
    } else if (ec != std::errc() || end != text.data() + text.size() || limit < 1) {
      Reply(res, 400, "limit must be a whole number from 1 to " + std::to_string(kLeaderboardPlaces));
      return;
    }
    // Larger requests are served, but bounded, so one request cannot make the
    // server read the whole table.
    if (limit > kLeaderboardPlaces) limit = kLeaderboardPlaces;
  }
  bool unproven = false;
  if (req.has_param("list")) {
    const std::string list = req.get_param_value("list");
    if (list != "proven" && list != "unproven") {
      Reply(res, 400, "list must be proven or unproven");
      return;
    }
    unproven = list == "unproven";
  }
  // Without parameters the key is 10; the unproven list of that length has key 1010. As limit is
  // at most 100 here, the two ranges cannot meet, and limit=500 shares the entry of limit=100.
  auto json = unproven ? Rendered(kUnprovenKeys + limit, limit, RenderUnprovenJson)
                       : Rendered(limit, limit, RenderProvenJson);
  if (json == nullptr) {
    Reply(res, 503, "the leaderboard cannot be read right now");
    return;
  }
  res.set_content(*json, "application/json");
}
