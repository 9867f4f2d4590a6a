/*
 * Turns away a null or empty name before any network call, then reduces one exchange to 0 or -1.
 */
#include "net/score/PostScore.h"

#include "net/score/RequestExchange.h"
#include "net/score/ScoreRequest.h"

int PostScore(const RankingServer& server, int score, const char* name) {
  if (name == nullptr || *name == '\0') return -1;
  return ExchangeRequest(server, BuildScoreRequest(server, name, score), "PostScore");
}
