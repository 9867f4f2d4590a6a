#include "bench/relay/MatchEventBytes.h"

#include <cstdlib>

#include "net/wire/RelayProtocol.h"

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Value;
using orv::wire::ValueType;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;

namespace {

enum DataKey : uint8_t { kSequence = 1, kMeasured = 2, kSentAt = 4 };

// Calls found(key, offset of the value's first byte, its type) for each entry of the
// dictionary encoded (type byte first) in the size bytes at data. False unless it is a
// dictionary of bytes and 16- and 32-bit integers filling exactly those bytes.
template <typename Found>
bool ForEachSmallInteger(const uint8_t* data, size_t size, Found found) {
  if (size < 2 || data[0] != static_cast<uint8_t>(ValueType::Dictionary)) return false;
  size_t at = 2;
  for (unsigned i = 0; i < data[1]; ++i) {
    // The subtraction cannot wrap: at starts at 2 with size at least 2, and moves on only after
    // the remaining bytes are checked.
    if (size - at < 2) return false;
    const uint8_t entryKey = data[at];
    const auto type = static_cast<ValueType>(data[at + 1]);
    at += 2;
    // Width 0 marks every other value type, whose length is not known here, so the walk stops.
    const size_t width = type == ValueType::Byte ? 1 : type == ValueType::Int16 ? 2 : type == ValueType::Int32 ? 4 : 0;
    if (width == 0 || size - at < width) return false;
    // Entries are reported before the rest is checked, so a caller may have seen some when the
    // result is false.
    found(entryKey, at, type);
    at += width;
  }
  // Three Int32 and two Int16 entries need 2 + 3 * 6 + 2 * 4 = 28 bytes; a 29th makes this false.
  return at == size;
}

int32_t LittleEndian32(const uint8_t* at) {
  // Widening to unsigned first keeps a top byte of 128 or more from shifting into the sign bit of
  // an int.
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

void PutLittleEndian32(uint8_t* at, int32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

}  // namespace

MatchEventRequest::MatchEventRequest() {
  Message m;
  m.kind = MessageKind::Request;
  m.code = op::RaiseEvent;
  m.parameters = {{key::EventCode, Value::Byte(kMatchEventCode)},
                  {key::Data, Value::Dictionary({{kSequence, Value::Int32(0)},
                                                 {kMeasured, Value::Int32(0)},
                                                 {3, Value::Int16(-1)},
                                                 {kSentAt, Value::Int32(0)},
                                                 {5, Value::Int16(-1)}})}};
  orv::wire::MessageView view;
  // The template is this file's own constant: failing to encode or find it is a bug here.
  if (!orv::wire::Encode(m, bytes_) || orv::wire::Scan(bytes_.data(), bytes_.size(), view) != orv::wire::DecodeError::None ||
      view.Find(key::Data) == nullptr) {
    std::abort();
  }
  const orv::wire::ParameterSpan& data = *view.Find(key::Data);
  ForEachSmallInteger(bytes_.data() + data.offset, data.size, [&](uint8_t entryKey, size_t at, ValueType) {
    // The walker counts from the dictionary's type byte, so the parameter's own offset is added to
    // index the whole message.
    if (entryKey == kSequence) sequenceAt_ = data.offset + at;
    if (entryKey == kMeasured) measuredAt_ = data.offset + at;
    if (entryKey == kSentAt) sentAtAt_ = data.offset + at;
  });
}

const std::vector<uint8_t>& MatchEventRequest::With(const MatchEventNumbers& numbers) {
  // Each value keeps its four-byte width, so the message's length and the other offsets stay
  // valid.
  PutLittleEndian32(bytes_.data() + sequenceAt_, numbers.sequence);
  PutLittleEndian32(bytes_.data() + measuredAt_, numbers.measured ? 1 : 0);
  PutLittleEndian32(bytes_.data() + sentAtAt_, numbers.sentAtUs);
  return bytes_;
}

std::optional<MatchEventNumbers> ReadMatchEvent(const uint8_t* bytes, const orv::wire::MessageView& view) {
  const orv::wire::ParameterSpan* data = view.Find(key::Data);
  if (data == nullptr) return std::nullopt;
  const uint8_t* dictionary = bytes + data->offset;
  MatchEventNumbers numbers;
  int found = 0;
  const bool ok = ForEachSmallInteger(dictionary, data->size, [&](uint8_t entryKey, size_t at, ValueType type) {
    // A wanted key holding a narrower integer is skipped too, which leaves its bit in found unset.
    if (type != ValueType::Int32) return;
    const int32_t value = LittleEndian32(dictionary + at);
    if (entryKey == kSequence) numbers.sequence = value, found |= 1;
    if (entryKey == kMeasured) numbers.measured = value == 1, found |= 2;
    if (entryKey == kSentAt) numbers.sentAtUs = value, found |= 4;
  });
  // 7 is 1 | 2 | 4, one bit per number; without the sent time found stays 3 and the event is
  // rejected.
  if (!ok || found != 7) return std::nullopt;
  return numbers;
}
