// The play time of a game in seconds: 180, unless the developer option --time-limit
// chose another (short headless test matches).
#pragma once

#include <cstdint>

extern int32_t GameTimeLimit;
