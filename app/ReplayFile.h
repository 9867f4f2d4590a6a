// The replay file `--replay` plays (docs/replay-format.md).
#pragma once

#include <optional>
#include <string>

#include "net/wire/Replay.h"

// Reads and decodes the replay at path (UTF-8). Empty, after one line on standard error
// saying why, when the file cannot be read, is not a replay or has a play time the game
// cannot run. A replay of other rules than this game's is played all the same, with a
// line saying that its count may come out otherwise.
std::optional<Replay> LoadReplayFile(const std::string& path);
