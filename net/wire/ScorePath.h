// The paths on the ranking server that take score submissions and, after each, the game's
// replay: the game posts to them and orvessa-ranking answers on them.
#pragma once

inline constexpr const char* kScorePath = "/contents/24/authtest.php";
inline constexpr const char* kReplayPath = "/api/replay";
