/*
 * Both entries start at -1, before any game stores counts.
 */
#include "scene/ResultPeachNum.h"

int32_t ResultPeachNum[2] = {-1, -1};
