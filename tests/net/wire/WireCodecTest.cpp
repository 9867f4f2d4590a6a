/*
 * Checks the relay's message codec from both sides: what Encode writes, and what Decode and Scan
 * accept or refuse. Valid messages are built as Message values and encoded through Bytes, while
 * malformed ones are written out byte by byte. DecodeBytes runs Decode and Scan on the same input,
 * so the tests that use it also hold the two to one verdict. Fixed bytes pin the layout, because a
 * round trip alone would still pass if both directions changed together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/wire/WireCodec.h"

using orv::wire::Decode;
using orv::wire::DecodeError;
using orv::wire::DecodeLimits;
using orv::wire::Encode;
using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
using orv::wire::Value;

namespace {

// An event with a nested dictionary, negative numbers and the largest int32. The round trip, scan
// and truncation tests all start from it.
Message MatchEvent() {
  Message m;
  m.kind = MessageKind::Event;
  m.code = 2;
  m.parameters[245] = Value::Dictionary({{1, Value::Int32(240)},
                                         {2, Value::Int32(-100)},
                                         {3, Value::Int16(-1)},
                                         {4, Value::Int32(2147483647)},
                                         {5, Value::Int16(19)}});
  m.parameters[254] = Value::Int32(1);
  return m;
}

std::vector<uint8_t> Bytes(const Message& m) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(Encode(m, out));
  return out;
}

// Decodes bytes and checks that the in-place scan reaches the same verdict.
DecodeError DecodeBytes(const std::vector<uint8_t>& bytes, const DecodeLimits& limits = {}) {
  Message out;
  const DecodeError decoded = Decode(bytes.data(), bytes.size(), out, limits);
  // One view serves every call, so each scan starts with what the last one left in it.
  static orv::wire::MessageView view;
  EXPECT_EQ(orv::wire::Scan(bytes.data(), bytes.size(), view, limits), decoded) << "scan and decode disagree";
  return decoded;
}

}  // namespace

TEST(WireCodec, EveryKindAndValueTypeSurvivesARoundTrip) {
  Message response;
  response.kind = MessageKind::Response;
  response.code = 227;
  response.returnCode = 32766;
  response.debugMessage = "room Room0 already exists";
  response.parameters[230] = Value::String("127.0.0.1:5056");
  response.parameters[255] = Value::String("ルーム0");
  response.parameters[248] = Value::Hashtable({{255, Value::Byte(2)}});
  // A null value must keep its key through the round trip and not vanish from the table.
  response.parameters[1] = Value();

  Message request;
  request.kind = MessageKind::Request;
  request.code = 230;
  request.parameters[224] = Value::String("7c0e6d2f-a41b-4c73-b0e5-3f98d16a2c40");

  // The default Message is included because its kind, too, must be one that Decode knows.
  for (const Message& original : {MatchEvent(), response, request, Message{}}) {
    const std::vector<uint8_t> bytes = Bytes(original);
    Message decoded;
    ASSERT_EQ(Decode(bytes.data(), bytes.size(), decoded), DecodeError::None);
    EXPECT_EQ(decoded, original);
  }
}

TEST(WireCodec, ScanFindsEachParameterWhereItsEncodingLies) {
  Message m = MatchEvent();
  m.kind = MessageKind::Response;
  // A response with text moves the parameters back: version, kind and code take 3 bytes, the
  // return code 2, the text length 2 and "ok" 2. The count is then at offset 9, the first key at
  // 10 and the first span at 11.
  m.debugMessage = "ok";
  m.parameters[7] = Value::String("ルーム");
  m.parameters[9] = Value();
  const std::vector<uint8_t> bytes = Bytes(m);
  static orv::wire::MessageView view;
  ASSERT_EQ(orv::wire::Scan(bytes.data(), bytes.size(), view), DecodeError::None);
  EXPECT_EQ(view.kind, MessageKind::Response);
  EXPECT_EQ(view.code, 2);
  ASSERT_EQ(view.parameterCount, m.parameters.size());
  for (const auto& [key, value] : m.parameters) {
    const orv::wire::ParameterSpan* span = view.Find(key);
    ASSERT_NE(span, nullptr) << int{key};
    Message alone;
    // Keeps the default kind, which has no return code or text, so exactly five bytes come before
    // the value's type byte.
    alone.parameters[key] = value;
    std::vector<uint8_t> expected = Bytes(alone);
    expected.erase(expected.begin(), expected.begin() + 5);  // header, count and key
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<long>(span->offset),
                                   bytes.begin() + static_cast<long>(span->offset + span->size)),
              expected)
        << int{key};
  }
  EXPECT_EQ(view.Find(100), nullptr);
}

TEST(WireCodec, LayoutIsLittleEndianWithTheDocumentedHeader) {
  Message m;
  m.kind = MessageKind::Response;
  m.code = 226;
  m.returnCode = 32765;
  m.parameters[3] = Value::Int16(-2);
  m.parameters[4] = Value::Int32(0x01020304);
  // The return code 32765 is 0x7FFD, so its low byte 0xFD comes first.
  const std::vector<uint8_t> expected = {1, 2, 226, 0xFD, 0x7F, 0, 0,  // header, code, empty message
                                         2,                               // two parameters
                                         3, 2, 0xFE, 0xFF,                // int16 -2
                                         4, 3, 4, 3, 2, 1};               // int32
  EXPECT_EQ(Bytes(m), expected);
}

TEST(WireCodec, EveryTruncationOfAValidMessageIsRejected) {
  const std::vector<uint8_t> bytes = Bytes(MatchEvent());
  // Stops one byte short of the whole message. Length 0 is included, where the vector's data() may
  // be null.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_NE(DecodeBytes(cut), DecodeError::None) << "length " << n;
  }
}

TEST(WireCodec, MalformedInputIsRejectedWithItsReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DecodeError expected;
  };
  // Rows read as version, kind, code and parameter count, then key, type and value. In "string
  // longer than the message" the length FF FF promises 65535 bytes and one follows. C0 AF is a
  // slash spread over two bytes, and ED A0 80 encodes U+D800. The last row has one byte left where
  // the return code needs two.
  const std::vector<Case> cases = {
      {"empty", {}, DecodeError::TooShort},
      {"other version", {2, 1, 230, 0}, DecodeError::WrongVersion},
      {"kind zero", {1, 0, 230, 0}, DecodeError::UnknownKind},
      {"kind four", {1, 4, 230, 0}, DecodeError::UnknownKind},
      {"unknown value type", {1, 1, 230, 1, 7, 9}, DecodeError::UnknownValueType},
      {"string longer than the message", {1, 1, 230, 1, 7, 4, 0xFF, 0xFF, 'a'}, DecodeError::Truncated},
      {"table count beyond the end", {1, 3, 2, 3, 1, 0}, DecodeError::Truncated},
      {"repeated key", {1, 3, 2, 2, 1, 0, 1, 0}, DecodeError::DuplicateKey},
      {"trailing byte", {1, 3, 2, 0, 0}, DecodeError::TrailingBytes},
      {"overlong UTF-8", {1, 1, 230, 1, 1, 4, 2, 0, 0xC0, 0xAF}, DecodeError::InvalidUtf8},
      {"UTF-16 surrogate", {1, 1, 230, 1, 1, 4, 3, 0, 0xED, 0xA0, 0x80}, DecodeError::InvalidUtf8},
      {"response without return code", {1, 2, 230, 0}, DecodeError::Truncated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBytes(c.bytes), c.expected) << c.name;
  }
}

TEST(WireCodec, NestingBeyondTheLimitIsRejected) {
  // Wraps a byte in depth tables. The message's own parameter table does not count, so eight
  // wrappers are the most that pass.
  auto nested = [](int depth) {
    Value v = Value::Byte(1);
    for (int i = 0; i < depth; ++i) v = Value::Hashtable({{1, v}});
    Message m;
    m.parameters[1] = v;
    return Bytes(m);
  };
  EXPECT_EQ(DecodeBytes(nested(8)), DecodeError::None);
  EXPECT_EQ(DecodeBytes(nested(9)), DecodeError::TooDeep);
  // A deep chain of tables that would exhaust the stack if depth were unchecked.
  std::vector<uint8_t> hostile = {1, 1, 0, 1};
  // Each step adds a key, a table type and a count of one, 3004 bytes in all, which must stay
  // under the default size limit to reach the depth check. The chain also breaks off unfinished,
  // so depth has to be judged on the way in, before the missing end is met.
  for (int i = 0; i < 1000; ++i) hostile.insert(hostile.end(), {1, 5, 1});
  EXPECT_EQ(DecodeBytes(hostile), DecodeError::TooDeep);
}

// The message takes 5008 bytes: 4 of header and count, 1 key, 1 type, 2 of length and the text.
// That is over the default limit and under 8192, and Encode itself does not apply the limit.
TEST(WireCodec, SizeLimitAppliesBeforeDecoding) {
  Message m;
  m.parameters[1] = Value::String(std::string(5000, 'x'));
  const std::vector<uint8_t> bytes = Bytes(m);
  EXPECT_EQ(DecodeBytes(bytes), DecodeError::TooLarge);
  EXPECT_EQ(DecodeBytes(bytes, DecodeLimits{8192, 8}), DecodeError::None);
}

TEST(WireCodec, UnrepresentableMessagesAreNotEncoded) {
  // All 256 possible keys are one more than the single count byte can state. Likewise 70000 bytes
  // do not fit a 16-bit length, and the byte FF never occurs in UTF-8.
  Table big;
  for (int k = 0; k < 256; ++k) big[static_cast<uint8_t>(k)] = Value::Byte(0);
  Message tooMany;
  tooMany.parameters = big;
  Message longString;
  longString.parameters[1] = Value::String(std::string(70000, 'x'));
  Message badText;
  badText.parameters[1] = Value::String("\xFF");
  for (const Message& m : {tooMany, longString, badText}) {
    // The 42 shows that a failed Encode leaves the caller's buffer as it was, with no half-written
    // message in it.
    std::vector<uint8_t> out = {42};
    EXPECT_FALSE(Encode(m, out));
    EXPECT_EQ(out, std::vector<uint8_t>{42});
  }
}
