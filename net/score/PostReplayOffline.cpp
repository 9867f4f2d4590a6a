#include "net/score/PostReplay.h"

// This build sends no scores, so no replays either.
int PostReplay(const RankingServer&, const std::string&) { return -1; }
