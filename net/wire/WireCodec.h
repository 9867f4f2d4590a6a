// Encoding and decoding of relay messages (requests, responses, events); the byte layout
// is described in docs/relay-protocol.md. Pure functions, no I/O, safe on any input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "net/wire/WireValue.h"

namespace orv::wire {

enum class MessageKind : uint8_t { Request = 1, Response = 2, Event = 3 };

struct Message {
  MessageKind kind = MessageKind::Request;
  uint8_t code = 0;          // operation code (request, response) or event code
  int16_t returnCode = 0;    // responses only
  std::string debugMessage;  // responses only: a short English explanation, may be empty
  Table parameters;

  bool operator==(const Message&) const = default;
};

struct DecodeLimits {
  size_t maxMessageBytes = orv::wire::relay::kMaxMessageBytes;
  // Tables inside tables: the parameters themselves are level 0, a table among them is
  // level 1, and so on.
  int maxTableDepth = 8;
};

enum class DecodeError {
  None,
  TooShort,
  TooLarge,
  WrongVersion,
  UnknownKind,
  UnknownValueType,
  Truncated,
  DuplicateKey,
  TooDeep,
  InvalidUtf8,
  TrailingBytes,
};

const char* DecodeErrorText(DecodeError error);

// Appends the encoding of message to out. Returns false (out unchanged) when the message
// cannot be represented: a string over 65535 bytes, not valid UTF-8, or a table with more
// than 255 entries.
bool Encode(const Message& message, std::vector<uint8_t>& out);

// Decodes exactly size bytes. On success fills out and returns DecodeError::None; on any
// other result out is unspecified. Never reads outside [data, data + size).
DecodeError Decode(const uint8_t* data, size_t size, Message& out, const DecodeLimits& limits = {});

// Where one parameter's value lies in a message: offset and size of its encoding, type
// byte first, in the message's bytes.
struct ParameterSpan {
  uint8_t key = 0;
  size_t offset = 0;
  size_t size = 0;
};

// A message checked by Scan: its header and where its parameters lie, with no value built.
// Large (a few KiB) and meant to be kept and reused by whoever scans many messages.
struct MessageView {
  MessageKind kind = MessageKind::Request;
  uint8_t code = 0;
  int16_t returnCode = 0;
  size_t parameterCount = 0;
  std::array<ParameterSpan, 255> parameters;  // the first parameterCount, in message order

  // The parameter with key, or nullptr when the message has none.
  const ParameterSpan* Find(uint8_t key) const;
};

// Checks exactly size bytes as Decode does, with the same result for every input, but
// builds nothing: on DecodeError::None, out says where each parameter lies (the bytes
// must outlive the use of out); on any other result out is unspecified.
DecodeError Scan(const uint8_t* data, size_t size, MessageView& out, const DecodeLimits& limits = {});

}  // namespace orv::wire
