// libFuzzer target for the replay decoder. Besides surviving any input under the
// sanitizers, a replay that decodes must encode to exactly the bytes it came from: the
// decoder accepts one form of each replay, the one the game writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/wire/ReplayCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Replay replay;
  if (DecodeReplay(data, size, replay) != ReplayDecodeError::None) return 0;
  if (replay.Updates.empty() || replay.Updates.size() > kReplayMaxUpdates) std::abort();
  const std::string again = EncodeReplay(replay);
  if (again != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
