// The version of the game's rules that a replay names. Raise it with every change that can
// change the count a recorded game reaches (a price, a rate, a timer, the shop's or the
// scene's handling of the pointer): a server built with other rules then stores such
// replays as unproven instead of misjudging them.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRulesVersion = 1;
