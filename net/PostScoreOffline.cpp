#include "net/PostScore.h"

// This build has no score sending; the result screen shows its failure panel.
int PostScore(int, const char*) { return -1; }
