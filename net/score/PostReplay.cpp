/*
 * Runs the replay request through one exchange and sorts failures by status code; 0, meaning no
 * status was read, gives -1.
 */
#include "net/score/PostReplay.h"

#include "net/score/RequestExchange.h"
#include "net/score/ScoreRequest.h"

namespace {

constexpr int kNotFound = 404;

}  // namespace

int PostReplay(const RankingServer& server, const std::string& replayBytes) {
  int status = 0;
  if (ExchangeRequest(server, BuildReplayRequest(server, replayBytes), "PostReplay", &status) == 0) return 0;
  return status == kNotFound ? 1 : -1;
}
