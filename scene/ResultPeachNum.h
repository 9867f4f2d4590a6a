// The final counts one game leaves for the result screen: entry 0 the player's, entry 1
// the opponent's (-1 when there was no opponent).
#pragma once

#include <cstdint>

extern int32_t ResultPeachNum[2];
