// One HTTP request to the ranking server over a connection of its own, waiting for the
// reply's status line: what the score and the replay sends share.
#pragma once

#include <string>

#include "net/score/RankingServer.h"

// Resolves and connects to server, sends request whole and reads the reply until its
// status line decides: returns 0 for a 2xx status, -1 otherwise (not resolvable, refused,
// an error status, not HTTP, lost, no status within the server's ReplyTimeoutMs, or the
// window closed). statusCode, when given, receives the final status code or 0 when none
// was read. what names the request in the debug output. Blocks the calling thread for the
// whole exchange, keeping the window alive.
int ExchangeRequest(const RankingServer& server, const std::string& request, const char* what,
                    int* statusCode = nullptr);
