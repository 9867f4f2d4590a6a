/*
 * Loads a replay in steps that each can end in one line on stderr and an empty result: open, read
 * up to the cap, decode, check the play time. A differing rules version only warns.
 */
#include "app/ReplayFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "game/RulesVersion.h"
#include "net/wire/ReplayCodec.h"
#include "platform/Utf8Path.h"
#include "scene/ReplayGame.h"

std::optional<Replay> LoadReplayFile(const std::string& path) {
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "orvessa: cannot read the replay %s\n", path.c_str());
    return std::nullopt;
  }
  // One byte past the cap is enough to know that the file is too large.
  std::string bytes(kReplayMaxBytes + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer leaves the stream in a failed state, which is normal here;
  // gcount tells how much arrived, and the decoder must see no padding after it.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  Replay replay;
  const ReplayDecodeError error =
      DecodeReplay(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), replay);
  if (error != ReplayDecodeError::None) {
    std::fprintf(stderr, "orvessa: %s is not a replay the game can play: %s\n", path.c_str(),
                 ReplayDecodeErrorText(error));
    return std::nullopt;
  }
  // RunGame copies this value over the game's own time limit, bypassing the range check of
  // --time-limit.
  if (replay.TimeLimit < 1 || replay.TimeLimit > kMaxReplayTimeLimit) {
    std::fprintf(stderr, "orvessa: the replay %s has a play time of %d seconds\n", path.c_str(), replay.TimeLimit);
    return std::nullopt;
  }
  if (replay.RulesVersion != kRulesVersion) {
    std::fprintf(stderr, "orvessa: the replay %s was played with rules version %u, this game has %u; it may end with another count\n",
                 path.c_str(), replay.RulesVersion, kRulesVersion);
  }
  return replay;
}
