/*
 * Turns messages into bytes and back. Encode appends a three-byte header, for responses a return
 * code and debug text, then the parameter table, with PutTable and PutValue calling each other for
 * nested tables. Decode and Scan both pass ReadHeader first and then drive one Reader over the
 * same sequence. The Reader holds the position and the first error, and its methods return false
 * to unwind to the caller, which reports that error. Integers go low byte first, and strings and
 * tables carry their length or entry count in front.
 */
#include "net/wire/WireCodec.h"

#include <bitset>

#include "base/Utf8.h"
#include "net/wire/RelayProtocol.h"

namespace orv::wire {
namespace {

// Both limits are the largest values their prefixes can hold: two bytes for a string's length, one
// byte for a table's entry count.
constexpr size_t kMaxStringBytes = 65535;
constexpr size_t kMaxTableEntries = 255;

// Low byte first: 0x1234 becomes 34 12. Negative 16-bit numbers arrive here already cast, so -1
// becomes FF FF and Reader's users cast it back.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts bytes, not characters, so a two-byte character alone is written with length 2.
// Both checks come before the first write.
bool PutString(std::vector<uint8_t>& out, const std::string& text) {
  if (text.size() > kMaxStringBytes || !IsValidUtf8(text)) return false;
  PutU16(out, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return true;
}

bool PutTable(std::vector<uint8_t>& out, const Table& table);

// Writes the type byte, then the payload. The type byte is already in out when a string or nested
// table fails, so a false result leaves partial output that Encode removes.
bool PutValue(std::vector<uint8_t>& out, const Value& value) {
  out.push_back(static_cast<uint8_t>(value.Type()));
  switch (value.Type()) {
    case ValueType::Null:
      return true;
    case ValueType::Byte:
      out.push_back(static_cast<uint8_t>(value.Number()));
      return true;
    case ValueType::Int16:
      PutU16(out, static_cast<uint16_t>(value.Number()));
      return true;
    case ValueType::Int32:
      PutU32(out, static_cast<uint32_t>(value.Number()));
      return true;
    case ValueType::String:
      return PutString(out, value.Text());
    case ValueType::Hashtable:
    case ValueType::Dictionary:
      return PutTable(out, value.Entries());
  }
  // Reached only when the type is none of the enumerators.
  return false;
}

bool PutTable(std::vector<uint8_t>& out, const Table& table) {
  if (table.size() > kMaxTableEntries) return false;
  out.push_back(static_cast<uint8_t>(table.size()));
  // The map iterates in ascending key order, so equal tables give identical bytes however they
  // were filled.
  for (const auto& [key, value] : table) {
    out.push_back(key);
    if (!PutValue(out, value)) return false;
  }
  return true;
}

// Walks a bounded byte range with the checks of the format. Every accessor checks the
// remaining length first. Values are built only where an output is given, so Scan and
// Decode share one walk and so agree on what is valid.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, const DecodeLimits& limits)
      : data_(data), size_(size), limits_(limits) {}

  DecodeError error() const { return error_; }
  bool AtEnd() const { return pos_ == size_; }

  bool U8(uint8_t& v) {
    if (!Need(1)) return false;
    v = data_[pos_++];
    return true;
  }

  bool U16(uint16_t& v) {
    if (!Need(2)) return false;
    v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }

  bool U32(uint32_t& v) {
    if (!Need(4)) return false;
    v = 0;
    // Starts at the last byte so that it ends up highest: 78 56 34 12 is read as 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + i];
    pos_ += 4;
    return true;
  }

  bool String(std::string* text) {
    uint16_t length = 0;
    // Need(length) must pass before the view below is formed over the bytes. A zero length passes
    // even at the end of the data and gives an empty string.
    if (!U16(length) || !Need(length)) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    if (!IsValidUtf8(bytes)) return Fail(DecodeError::InvalidUtf8);
    if (text != nullptr) text->assign(bytes);
    return true;
  }

  // The parameters (depth 0) note where each value lies when view is given.
  bool TableAt(int depth, Table* table, MessageView* view = nullptr) {
    // Bounds the recursion between TableAt and ValueAt, and so the stack that nested input can
    // use. With the default limit of 8, a table at level 8 is accepted and one at level 9 fails
    // before its count is read.
    if (depth > limits_.maxTableDepth) return Fail(DecodeError::TooDeep);
    uint8_t count = 0;
    if (!U8(count)) return false;
    // One set per table, so a key may appear again in a nested table but not twice in the same
    // one.
    std::bitset<256> seen;
    for (unsigned i = 0; i < count; ++i) {
      uint8_t key = 0;
      if (!U8(key)) return false;
      // Taken after the key, so the span begins at the type byte. In the request 01 01 E3 01 FF 01
      // 07, key 255 gets offset 5 and size 2.
      const size_t start = pos_;
      Value value;
      // The value is walked before the duplicate check, so a repeated key whose value is itself
      // malformed reports the value's error instead of DuplicateKey.
      if (!ValueAt(depth, table != nullptr ? &value : nullptr)) return false;
      if (seen.test(key)) return Fail(DecodeError::DuplicateKey);
      seen.set(key);
      if (table != nullptr) table->emplace(key, std::move(value));
      if (view != nullptr) {
        // Cannot overrun the 255 spans: count is one byte, Scan zeroes parameterCount first, and
        // nested tables are walked without a view.
        view->parameters[view->parameterCount++] = {key, start, pos_ - start};
      }
    }
    return true;
  }

  // Reads one type byte and its payload. A null value means check only: the position advances and
  // errors arise just the same, but nothing is stored.
  bool ValueAt(int depth, Value* value) {
    uint8_t type = 0;
    if (!U8(type)) return false;
    switch (static_cast<ValueType>(type)) {
      case ValueType::Null:
        if (value != nullptr) *value = Value();
        return true;
      case ValueType::Byte: {
        uint8_t v = 0;
        if (!U8(v)) return false;
        if (value != nullptr) *value = Value::Byte(v);
        return true;
      }
      case ValueType::Int16: {
        uint16_t v = 0;
        if (!U16(v)) return false;
        if (value != nullptr) *value = Value::Int16(static_cast<int16_t>(v));
        return true;
      }
      case ValueType::Int32: {
        uint32_t v = 0;
        if (!U32(v)) return false;
        if (value != nullptr) *value = Value::Int32(static_cast<int32_t>(v));
        return true;
      }
      case ValueType::String: {
        std::string text;
        if (!String(value != nullptr ? &text : nullptr)) return false;
        if (value != nullptr) *value = Value::String(std::move(text));
        return true;
      }
      case ValueType::Hashtable:
      case ValueType::Dictionary: {
        Table table;
        if (!TableAt(depth + 1, value != nullptr ? &table : nullptr)) return false;
        if (value == nullptr) return true;
        *value = static_cast<ValueType>(type) == ValueType::Hashtable ? Value::Hashtable(std::move(table))
                                                                      : Value::Dictionary(std::move(table));
        return true;
      }
    }
    // A type byte such as 9 matches no case and lands here.
    return Fail(DecodeError::UnknownValueType);
  }

  // Keeps the first error, the one nearest the cause, and returns false so that a check can fail
  // and return in one statement.
  bool Fail(DecodeError error) {
    if (error_ == DecodeError::None) error_ = error;
    return false;
  }

 private:
  bool Need(size_t n) {
    // Subtracting keeps this free of overflow, which pos_ + n might not be; pos_ never passes
    // size_ because it advances only after this check.
    if (size_ - pos_ < n) return Fail(DecodeError::Truncated);
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  // A reference, so the limits must outlive the reader. A defaulted limits argument of Decode or
  // Scan lasts until that call's full expression ends.
  const DecodeLimits& limits_;
  DecodeError error_ = DecodeError::None;
};

// The header every message starts with; the rest of the walk is left to the caller.
DecodeError ReadHeader(const uint8_t* data, size_t size, const DecodeLimits& limits, Reader& reader,
                       MessageKind& kind, uint8_t& code) {
  if (size > limits.maxMessageBytes) return DecodeError::TooLarge;
  // Four bytes are version, kind, code and the table's count, the least any message needs. This
  // also guarantees the three U8 reads below succeed, so their results are not tested.
  if (data == nullptr || size < 4) return DecodeError::TooShort;
  uint8_t version = 0, kindByte = 0;
  reader.U8(version);
  reader.U8(kindByte);
  if (version != relay::kProtocolVersion) return DecodeError::WrongVersion;
  if (kindByte < static_cast<uint8_t>(MessageKind::Request) || kindByte > static_cast<uint8_t>(MessageKind::Event)) {
    return DecodeError::UnknownKind;
  }
  kind = static_cast<MessageKind>(kindByte);
  reader.U8(code);
  return DecodeError::None;
}

}  // namespace

const char* DecodeErrorText(DecodeError error) {
  switch (error) {
    case DecodeError::None: return "no error";
    case DecodeError::TooShort: return "message shorter than its header";
    case DecodeError::TooLarge: return "message larger than the limit";
    case DecodeError::WrongVersion: return "unsupported protocol version";
    case DecodeError::UnknownKind: return "unknown message kind";
    case DecodeError::UnknownValueType: return "unknown value type";
    case DecodeError::Truncated: return "message ends inside a value";
    case DecodeError::DuplicateKey: return "key repeated in a table";
    case DecodeError::TooDeep: return "tables nested too deeply";
    case DecodeError::InvalidUtf8: return "string is not valid UTF-8";
    case DecodeError::TrailingBytes: return "bytes after the message";
  }
  return "unknown error";
}

bool Encode(const Message& message, std::vector<uint8_t>& out) {
  // Remembers where this message begins, since out may already hold other data; on failure only
  // the bytes added here are cut off.
  const size_t start = out.size();
  out.push_back(relay::kProtocolVersion);
  out.push_back(static_cast<uint8_t>(message.kind));
  out.push_back(message.code);
  bool ok = true;
  if (message.kind == MessageKind::Response) {
    PutU16(out, static_cast<uint16_t>(message.returnCode));
    ok = PutString(out, message.debugMessage);
  }
  ok = ok && PutTable(out, message.parameters);
  if (!ok) out.resize(start);
  return ok;
}

DecodeError Decode(const uint8_t* data, size_t size, Message& out, const DecodeLimits& limits) {
  Reader reader(data, size, limits);
  MessageKind kind = MessageKind::Request;
  uint8_t code = 0;
  if (const DecodeError error = ReadHeader(data, size, limits, reader, kind, code); error != DecodeError::None) {
    return error;
  }
  // Clears whatever a reused out held, but only once the header is accepted; after a header error
  // out keeps its old content.
  out = Message();
  out.kind = kind;
  out.code = code;
  if (out.kind == MessageKind::Response) {
    uint16_t returnCode = 0;
    // A four-byte response passes the header check but fails here as Truncated, with one byte left
    // where two are needed.
    if (!reader.U16(returnCode) || !reader.String(&out.debugMessage)) return reader.error();
    out.returnCode = static_cast<int16_t>(returnCode);
  }
  if (!reader.TableAt(0, &out.parameters)) return reader.error();
  // The table must end exactly at size: 01 01 E6 00 is a complete request with code 230 and no
  // parameters, and a fifth byte makes it TrailingBytes.
  if (!reader.AtEnd()) return DecodeError::TrailingBytes;
  return DecodeError::None;
}

DecodeError Scan(const uint8_t* data, size_t size, MessageView& out, const DecodeLimits& limits) {
  Reader reader(data, size, limits);
  // Needed because views are reused: TableAt appends at parameterCount, so a leftover count would
  // put new spans after old ones.
  out.parameterCount = 0;
  out.returnCode = 0;
  if (const DecodeError error = ReadHeader(data, size, limits, reader, out.kind, out.code); error != DecodeError::None) {
    return error;
  }
  if (out.kind == MessageKind::Response) {
    uint16_t returnCode = 0;
    // The debug text is checked for length and UTF-8 but not kept; MessageView has no field for
    // it.
    if (!reader.U16(returnCode) || !reader.String(nullptr)) return reader.error();
    out.returnCode = static_cast<int16_t>(returnCode);
  }
  if (!reader.TableAt(0, nullptr, &out)) return reader.error();
  if (!reader.AtEnd()) return DecodeError::TrailingBytes;
  return DecodeError::None;
}

// Linear search. Scan rejects repeated keys, so the first match is the only one. The pointer
// refers into this view, and the next Scan into it overwrites what it points at.
const ParameterSpan* MessageView::Find(uint8_t key) const {
  for (size_t i = 0; i < parameterCount; ++i) {
    if (parameters[i].key == key) return &parameters[i];
  }
  return nullptr;
}

}  // namespace orv::wire
