// The bytes of one score submission, an HTTP/1.1 POST of a form-encoded name and score, and
// of the replay sent after it.
#pragma once

#include <string>

#include "net/score/RankingServer.h"
#include "net/wire/ScorePath.h"

// Form encoding (application/x-www-form-urlencoded) of raw bytes: ASCII letters, digits
// and "*-._" stay, a space becomes '+', every other byte becomes %XX in upper case.
std::string FormEncode(const std::string& bytes);

// The whole request for name (UTF-8 bytes) and score, from the request line to the end of
// the body, lines ending in CR LF. The request line names the absolute address and the
// Host header the same authority; the port appears in both only when it is not 80.
std::string BuildScoreRequest(const RankingServer& server, const std::string& name, int score);

// The request that carries a finished game's replay (docs/replay-format.md) as its body,
// addressed as the score request is.
std::string BuildReplayRequest(const RankingServer& server, const std::string& replayBytes);
