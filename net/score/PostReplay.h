// Sends the replay of a score-attack game after its score was accepted.
#pragma once

#include <string>

#include "net/score/RankingServer.h"

// Posts the encoded replay to server in one HTTP/1.1 request over a connection of its own
// and waits for the reply's status line, as PostScore does. Returns 0 when the server
// took it (2xx), 1 when the server has no place for replays (404: an older server; the
// score stands all the same), -1 for every other failure, each said in the debug output.
// Blocks the calling thread for the whole exchange (keeping the window alive).
// The build without online play sends nothing and returns -1.
int PostReplay(const RankingServer& server, const std::string& replayBytes);
