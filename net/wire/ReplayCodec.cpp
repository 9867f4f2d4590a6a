/*
 * Turns a Replay into bytes and back. EncodeReplay writes the magic, format version, header
 * numbers, name, update count and flags, then the updates as runs; DecodeReplay takes the same
 * fields in the same order from a Reader, and ORV_TRY hands the first error straight to the
 * caller. Both sides measure moves from the previous run, beginning at (0, 0) with the button up,
 * so that starting sample must stay the same in both. Where a number or run could be spelled in
 * several ways, the decoder refuses all but the encoder's.
 */
#include "net/wire/ReplayCodec.h"

#include <limits>
#include <string_view>

#include "base/Utf8.h"

namespace {

constexpr char kMagic[4] = {'O', 'R', 'V', 'R'};
constexpr uint8_t kFormatVersion = 1;
constexpr uint8_t kFlagLeftHeldBefore = 1;

// One run's head: (further updates << 2) | (button down << 1) | (pointer moved).
constexpr uint64_t kRunMoved = 1;
constexpr uint64_t kRunDown = 2;

// Interleaves the signs so that small moves either way stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
// The shift by 63 gives all ones for a negative value, which flips the doubled bits.
uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

int64_t UnZigZag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

// Seven bits a byte, lowest first, with the top bit set on every byte but the last: 300 becomes
// 0xAC 0x02.
void PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void PutText(std::string& out, const std::string& text) {
  PutVarint(out, text.size());
  out += text;
}

// A cursor over bytes it does not own, which must outlive it. A failed read may already have moved
// At, so decoding has to stop at the first error.
class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : At(data), End(data + size) {}

  bool Done() const { return At == End; }

  ReplayDecodeError Byte(uint8_t& out) {
    if (At == End) return ReplayDecodeError::Truncated;
    out = *At++;
    return ReplayDecodeError::None;
  }

  // An unsigned LEB128 number no larger than max, in its shortest form.
  ReplayDecodeError Varint(uint64_t max, uint64_t& out) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      if (At == End) return ReplayDecodeError::Truncated;
      const uint8_t byte = *At++;
      // The tenth byte has room for bit 63 alone; anything above 1 would lose bits or continue
      // past 64.
      if (shift == 63 && byte > 1) return ReplayDecodeError::BadNumber;
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) {
        // A last byte of zero adds nothing: 0x80 0x00 would be a second spelling of 0.
        if (byte == 0 && shift > 0) return ReplayDecodeError::BadNumber;
        break;
      }
      if (shift == 63) return ReplayDecodeError::BadNumber;
    }
    if (value > max) return ReplayDecodeError::BadNumber;
    out = value;
    return ReplayDecodeError::None;
  }

  ReplayDecodeError Int32(int32_t& out) {
    uint64_t raw = 0;
    // The lowest int32 has the largest code, 4294967295, so every number let through fits the cast
    // below.
    if (const auto error = Varint(ZigZag(std::numeric_limits<int32_t>::min()), raw); error != ReplayDecodeError::None) {
      return error;
    }
    out = static_cast<int32_t>(UnZigZag(raw));
    return ReplayDecodeError::None;
  }

  // A signed delta whose sum with base stays a 32-bit value.
  ReplayDecodeError Coordinate(int32_t base, int32_t& out) {
    uint64_t raw = 0;
    // Two 32-bit coordinates differ by at most 4294967295, whose code is 8589934590. With the
    // delta bounded like this, the 64-bit sum cannot overflow before its range is checked.
    if (const auto error = Varint(ZigZag(std::numeric_limits<uint32_t>::max()), raw); error != ReplayDecodeError::None) {
      return error;
    }
    const int64_t sum = static_cast<int64_t>(base) + UnZigZag(raw);
    if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max()) {
      return ReplayDecodeError::BadNumber;
    }
    out = static_cast<int32_t>(sum);
    return ReplayDecodeError::None;
  }

  ReplayDecodeError Text(std::size_t maxBytes, std::string& out) {
    uint64_t length = 0;
    if (const auto error = Varint(maxBytes, length); error != ReplayDecodeError::None) {
      return error == ReplayDecodeError::BadNumber ? ReplayDecodeError::BadName : error;
    }
    // Compares with the bytes left before At moves, so a length reaching past the end is never
    // followed.
    if (static_cast<std::size_t>(End - At) < length) return ReplayDecodeError::Truncated;
    out.assign(reinterpret_cast<const char*>(At), static_cast<std::size_t>(length));
    At += length;
    return IsValidUtf8(out) ? ReplayDecodeError::None : ReplayDecodeError::BadName;
  }

 private:
  const uint8_t* At;
  const uint8_t* End;
};

#define ORV_TRY(expression)                                                  \
  do {                                                                       \
    if (const ReplayDecodeError error_ = (expression); error_ != ReplayDecodeError::None) return error_; \
  } while (false)

ReplayDecodeError DecodeRuns(Reader& in, uint32_t count, Replay& out) {
  out.Updates.clear();
  // The caller has already held count to kReplayMaxUpdates, which bounds this allocation whatever
  // the input claims.
  out.Updates.reserve(count);
  ReplaySample last;
  // The first run may equal the starting sample, as when a game opens with the pointer at (0, 0)
  // and the button up; only later runs are refused for repeating the one before.
  bool first = true;
  while (out.Updates.size() < count) {
    uint64_t head = 0;
    ORV_TRY(in.Varint(uint64_t{count} << 2 | 3, head));
    const uint64_t repeats = head >> 2;
    // A run covers repeats + 1 updates, so with 5 still to come repeats may be 4 at most. The loop
    // condition keeps the subtraction above zero.
    if (repeats >= count - out.Updates.size()) return ReplayDecodeError::BadRun;
    ReplaySample sample = last;
    sample.LeftDown = (head & kRunDown) != 0;
    if ((head & kRunMoved) != 0) {
      ORV_TRY(in.Coordinate(last.X, sample.X));
      ORV_TRY(in.Coordinate(last.Y, sample.Y));
      if (sample.X == last.X && sample.Y == last.Y) return ReplayDecodeError::BadRun;
    } else if (!first && sample == last) {
      // The encoder joins equal updates into one run.
      return ReplayDecodeError::BadRun;
    }
    out.Updates.insert(out.Updates.end(), repeats + 1, sample);
    last = sample;
    first = false;
  }
  return ReplayDecodeError::None;
}

}  // namespace

const char* ReplayDecodeErrorText(ReplayDecodeError error) {
  switch (error) {
    case ReplayDecodeError::None: return "no error";
    case ReplayDecodeError::TooLarge: return "larger than a replay can be";
    case ReplayDecodeError::BadMagic: return "not a replay";
    case ReplayDecodeError::UnknownFormat: return "an unknown replay format";
    case ReplayDecodeError::Truncated: return "cut short";
    case ReplayDecodeError::BadNumber: return "a number out of range";
    case ReplayDecodeError::BadName: return "a name that is too long or not UTF-8";
    case ReplayDecodeError::BadUpdateCount: return "an update count out of range";
    case ReplayDecodeError::BadRun: return "a run of updates not as the game writes it";
    case ReplayDecodeError::TrailingBytes: return "bytes after the last update";
  }
  return "unknown error";
}

std::string EncodeReplay(const Replay& replay) {
  // A negative TimeLimit is refused because the field is written without a sign and would turn
  // into a huge number.
  if (replay.Updates.empty() || replay.Updates.size() > kReplayMaxUpdates || replay.Name.size() > kReplayMaxNameBytes ||
      !IsValidUtf8(replay.Name) || replay.TimeLimit < 0) {
    return {};
  }
  std::string out(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kFormatVersion));
  PutVarint(out, replay.RulesVersion);
  PutVarint(out, static_cast<uint64_t>(replay.TimeLimit));
  PutVarint(out, ZigZag(replay.ClaimedScore));
  PutVarint(out, ZigZag(replay.Seed));
  PutVarint(out, replay.RandomDraws);
  PutText(out, replay.Name);
  PutVarint(out, replay.Updates.size());
  // Dropped when the first update has the button up, since DecodeReplay refuses that pair; such a
  // replay comes back with LeftHeldBefore false.
  const bool heldBefore = replay.LeftHeldBefore && replay.Updates.front().LeftDown;
  out.push_back(static_cast<char>(heldBefore ? kFlagLeftHeldBefore : 0));

  ReplaySample last;
  for (std::size_t i = 0; i < replay.Updates.size();) {
    const ReplaySample& sample = replay.Updates[i];
    std::size_t end = i + 1;
    while (end < replay.Updates.size() && replay.Updates[end] == sample) ++end;
    const bool moved = sample.X != last.X || sample.Y != last.Y;
    // Three equal updates with the button down at a new position give 2 << 2 | 2 | 1 = 11,
    // followed by the two deltas.
    PutVarint(out, (uint64_t{end - i - 1} << 2) | (sample.LeftDown ? kRunDown : 0) | (moved ? kRunMoved : 0));
    if (moved) {
      PutVarint(out, ZigZag(int64_t{sample.X} - last.X));
      PutVarint(out, ZigZag(int64_t{sample.Y} - last.Y));
    }
    last = sample;
    i = end;
  }
  // The size is known only once all runs are written. An empty result cannot be mistaken for a
  // replay, which has at least its magic.
  if (out.size() > kReplayMaxBytes) return {};
  return out;
}

ReplayDecodeError DecodeReplay(const uint8_t* data, std::size_t size, Replay& out) {
  if (size > kReplayMaxBytes) return ReplayDecodeError::TooLarge;
  if (size < sizeof kMagic || std::string_view(reinterpret_cast<const char*>(data), sizeof kMagic) !=
                                  std::string_view(kMagic, sizeof kMagic)) {
    return ReplayDecodeError::BadMagic;
  }
  Reader in(data + sizeof kMagic, size - sizeof kMagic);
  uint8_t format = 0;
  ORV_TRY(in.Byte(format));
  if (format != kFormatVersion) return ReplayDecodeError::UnknownFormat;

  uint64_t number = 0;
  ORV_TRY(in.Varint(std::numeric_limits<uint32_t>::max(), number));
  out.RulesVersion = static_cast<uint32_t>(number);
  ORV_TRY(in.Varint(std::numeric_limits<int32_t>::max(), number));
  out.TimeLimit = static_cast<int32_t>(number);
  ORV_TRY(in.Int32(out.ClaimedScore));
  ORV_TRY(in.Int32(out.Seed));
  ORV_TRY(in.Varint(std::numeric_limits<uint64_t>::max(), out.RandomDraws));
  ORV_TRY(in.Text(kReplayMaxNameBytes, out.Name));

  uint64_t count = 0;
  if (const auto error = in.Varint(kReplayMaxUpdates, count); error != ReplayDecodeError::None) {
    return error == ReplayDecodeError::BadNumber ? ReplayDecodeError::BadUpdateCount : error;
  }
  // Besides matching the encoder, this ensures Updates has a front for the flag check after
  // DecodeRuns.
  if (count == 0) return ReplayDecodeError::BadUpdateCount;
  uint8_t flags = 0;
  ORV_TRY(in.Byte(flags));
  if ((flags & ~kFlagLeftHeldBefore) != 0) return ReplayDecodeError::BadNumber;
  out.LeftHeldBefore = (flags & kFlagLeftHeldBefore) != 0;

  ORV_TRY(DecodeRuns(in, static_cast<uint32_t>(count), out));
  // The flag is written only where it means something.
  if (out.LeftHeldBefore && !out.Updates.front().LeftDown) return ReplayDecodeError::BadNumber;
  return in.Done() ? ReplayDecodeError::None : ReplayDecodeError::TrailingBytes;
}
