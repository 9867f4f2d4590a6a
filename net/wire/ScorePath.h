// The path on the ranking server that takes score submissions: the game posts to it and
// orvessa-ranking answers on it.
#pragma once

inline constexpr const char* kScorePath = "/contents/24/authtest.php";
