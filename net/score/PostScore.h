// Sends a finished score-attack result to the ranking server.
#pragma once

#include "net/score/RankingServer.h"

// Posts name (UTF-8, NUL-terminated, at most 64 bytes) and score to server in one HTTP/1.1
// request over a connection of its own, and waits for the reply's status line.
// Returns 0 when the server answered with a 2xx status, -1 otherwise: empty name, host
// not resolvable, connection refused or timed out, an error status, no status line within
// the server's ReplyTimeoutMs, or the connection lost first. A refused connection returns
// at once, and so does closing the window. Blocks the calling thread for the whole
// exchange (keeping the window alive); keeps nothing between calls.
// The build without online play sends nothing and always returns -1.
int PostScore(const RankingServer& server, int score, const char* name);
