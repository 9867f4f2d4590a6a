#include "net/score/PostScore.h"

// This build has no score sending; the result screen shows its failure panel.
int PostScore(const RankingServer&, int, const char*) { return -1; }
