// The bytes of a replay (docs/replay-format.md): run-length coded updates with the
// pointer's moves as deltas. Pure functions, no I/O, safe on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/wire/Replay.h"

// Limits of the format, checked by both sides: a replay the game writes stays inside
// them (a busy three-minute game takes a few KiB), and anything larger is refused before
// it is decoded.
inline constexpr std::size_t kReplayMaxBytes = 128 * 1024;
inline constexpr uint32_t kReplayMaxUpdates = 65536;
inline constexpr std::size_t kReplayMaxNameBytes = 64;

enum class ReplayDecodeError {
  None,
  TooLarge,
  BadMagic,
  UnknownFormat,
  Truncated,
  BadNumber,  // a number out of range or not in its shortest encoding
  BadName,    // longer than the limit or not UTF-8
  BadUpdateCount,
  BadRun,  // a run past the update count, or not as the encoder writes it
  TrailingBytes,
};

const char* ReplayDecodeErrorText(ReplayDecodeError error);

// The encoding of replay. Returns an empty string when the replay cannot be represented:
// more than kReplayMaxUpdates or no updates, a name over kReplayMaxNameBytes, or a result
// over kReplayMaxBytes.
std::string EncodeReplay(const Replay& replay);

// Decodes exactly size bytes into out. Accepts only what EncodeReplay writes, so a
// decoded replay encodes to the same bytes. On an error out is unspecified. Never reads
// outside [data, data + size); the work is linear in size.
ReplayDecodeError DecodeReplay(const uint8_t* data, std::size_t size, Replay& out);
