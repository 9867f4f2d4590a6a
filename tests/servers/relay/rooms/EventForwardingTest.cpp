// The relay forwards an event from the request's bytes; this holds it to what decoding the
// request and encoding the event afresh gives, byte for byte, over the shapes a player can
// send, up to the size limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/rooms/EventAdmission.h"
#include "servers/relay/rooms/EventForwarding.h"

using namespace orv::relay_server;

using orv::wire::Message;
using orv::wire::MessageKind;
using orv::wire::Table;
using orv::wire::Value;
namespace key = orv::wire::relay::key;
namespace op = orv::wire::relay::op;

namespace {

// Each case is encoded as a player's request and turned into an event in two ways:
// DecodedAndEncoded goes through a decoded message, while Forwarded scans the request and writes
// from its bytes. Both must give the same bytes, except when the sender's keys are out of order,
// where only the decoded values must match. The refusal functions return null when they have no
// objection. EventCodeRefusal and WriteForwardedEvent need the view together with the request
// bytes it was scanned from.
std::vector<uint8_t> Request(const Table& parameters) {
  Message request;
  request.code = op::RaiseEvent;
  request.parameters = parameters;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(orv::wire::Encode(request, bytes));
  return bytes;
}

// The event built from the decoded request and encoded again.
std::vector<uint8_t> DecodedAndEncoded(const std::vector<uint8_t>& request, int32_t actor) {
  Message decoded;
  // The limits passed here let in the largest case, a request of exactly 65536 bytes, which is far
  // over the relay's own message limit.
  EXPECT_EQ(orv::wire::Decode(request.data(), request.size(), decoded, {65536, 8}), orv::wire::DecodeError::None);
  Message event;
  event.kind = MessageKind::Event;
  event.code = static_cast<uint8_t>(decoded.parameters.at(key::EventCode).Number());
  const auto data = decoded.parameters.find(key::Data);
  // Absent data stays absent, while a null value is found and copied as a null.
  if (data != decoded.parameters.end()) event.parameters[key::Data] = data->second;
  // Taken from the argument and not from the request: a sender that claims 99 while it is actor 2
  // gives an event from 2.
  event.parameters[key::ActorNumber] = Value::Int32(actor);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(orv::wire::Encode(event, bytes));
  return bytes;
}

std::vector<uint8_t> Forwarded(const std::vector<uint8_t>& request, int32_t actor) {
  // One view serves successive calls, so a scan has to replace all of the last one: data left over
  // from the match block would show in the next case, which has none.
  static orv::wire::MessageView view;
  EXPECT_EQ(orv::wire::Scan(request.data(), request.size(), view, {65536, 8}), orv::wire::DecodeError::None);
  EXPECT_EQ(EventCodeRefusal(view, request.data()), nullptr);
  // The size must be exact. The writer is given no length, so it would overrun a buffer that is
  // too short, and one too long would keep zero bytes at its end and fail the comparison.
  std::vector<uint8_t> out(ForwardedEventSize(view));
  WriteForwardedEvent(view, request.data(), actor, out.data());
  return out;
}

Value MatchBlock() {
  return Value::Dictionary({{1, Value::Int32(240)},
                            {2, Value::Int32(-100)},
                            {3, Value::Int16(-1)},
                            {4, Value::Int32(2147483647)},
                            {5, Value::Int16(19)}});
}

// A string as data whose request (with an event code) is exactly requestBytes long.
Value StringForRequestSize(size_t requestBytes) {
  // Measured with an empty string, so it counts everything but the text. requestBytes must not be
  // below it, or the unsigned subtraction wraps.
  const size_t overhead = Request({{key::EventCode, Value::Byte(2)}, {key::Data, Value::String("")}}).size();
  return Value::String(std::string(requestBytes - overhead, 'p'));
}

}  // namespace

TEST(EventForwarding, BytesEqualTheDecodedAndReencodedEvent) {
  struct Case {
    const char* name;
    Table parameters;
    int32_t actor;
  };
  const size_t limit = orv::wire::relay::kMaxMessageBytes;
  // Only the code and the data may pass from request to event, so the cases vary the data's type,
  // leave it out, or add keys that must vanish.
  const std::vector<Case> cases = {
      {"match block", {{key::EventCode, Value::Byte(2)}, {key::Data, MatchBlock()}}, 1},
      {"no data", {{key::EventCode, Value::Byte(2)}}, 2},
      {"null data", {{key::EventCode, Value::Byte(7)}, {key::Data, Value()}}, 1},
      {"int16 data", {{key::EventCode, Value::Byte(0)}, {key::Data, Value::Int16(-32768)}}, -1},
      {"text data", {{key::EventCode, Value::Byte(253)}, {key::Data, Value::String("桃の林 50P")}}, 2147483647},
      {"nested tables",
       {{key::EventCode, Value::Byte(2)},
        {key::Data, Value::Hashtable({{0, Value::Dictionary({{9, Value::Byte(1)}})}, {255, Value::Int32(-7)}})}},
       1},
      {"the sender's own actor number and other keys are dropped",
       {{key::EventCode, Value::Byte(2)},
        {key::Data, Value::Int32(5)},
        {key::ActorNumber, Value::Int32(99)},
        {0, Value::String("cache")},
        {255, Value::Byte(1)}},
       2},
      {"empty string", {{key::EventCode, Value::Byte(2)}, {key::Data, Value::String("")}}, 1},
      {"request at the limit", {{key::EventCode, Value::Byte(2)}, {key::Data, StringForRequestSize(limit)}}, 1},
      {"request one under the limit", {{key::EventCode, Value::Byte(2)}, {key::Data, StringForRequestSize(limit - 1)}}, 2},
      {"request far over the limit", {{key::EventCode, Value::Byte(2)}, {key::Data, StringForRequestSize(65536)}}, 2},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> request = Request(c.parameters);
    EXPECT_EQ(Forwarded(request, c.actor), DecodedAndEncoded(request, c.actor)) << c.name;
  }
}

TEST(EventForwarding, SizeRefusalSeesTheForwardedFormAtTheEdge) {
  const size_t limit = orv::wire::relay::kMaxMessageBytes;
  for (size_t requestBytes : {limit - 4, limit - 3, limit - 2, limit}) {
    const std::vector<uint8_t> request =
        Request({{key::EventCode, Value::Byte(2)}, {key::Data, StringForRequestSize(requestBytes)}});
    // The expected answer comes from the event's size, because the event drops the code parameter
    // and gains an actor number. The request's own size does not settle it.
    const size_t forwarded = DecodedAndEncoded(request, 1).size();
    static orv::wire::MessageView view;
    ASSERT_EQ(orv::wire::Scan(request.data(), request.size(), view), orv::wire::DecodeError::None);
    EXPECT_EQ(ForwardedEventSize(view), forwarded);
    // An event of exactly the limit is allowed; one byte more is refused.
    EXPECT_EQ(ForwardedSizeRefusal(ForwardedEventSize(view), limit) == nullptr, forwarded <= limit) << requestBytes;
  }
}

// A sender may order a table's keys as it likes; the forwarded bytes keep its order, and
// the receiver decodes them to the same values as the old re-encoded form.
TEST(EventForwarding, KeyOrderOfTheSenderIsKeptAndDecodesTheSame) {
  // Event code 2, data a dictionary {5: byte 1, 1: byte 2}, keys written out of order.
  const std::vector<uint8_t> request = {1, 1, op::RaiseEvent, 2, key::EventCode, 1, 2,
                                        key::Data, 6, 2, 5, 1, 1, 1, 1, 2};
  const std::vector<uint8_t> forwarded = Forwarded(request, 1);
  const std::vector<uint8_t> reencoded = DecodedAndEncoded(request, 1);
  // Shows that the keys really were out of order; with equal bytes the comparison of the decoded
  // messages would prove nothing.
  EXPECT_NE(forwarded, reencoded);
  Message a, b;
  ASSERT_EQ(orv::wire::Decode(forwarded.data(), forwarded.size(), a), orv::wire::DecodeError::None);
  ASSERT_EQ(orv::wire::Decode(reencoded.data(), reencoded.size(), b), orv::wire::DecodeError::None);
  EXPECT_EQ(a, b);
}

TEST(EventForwarding, CodesAPlayerMayNotRaiseAreRefused) {
  struct Case {
    const char* name;
    Table parameters;
    const char* refusal;
  };
  // A code of the wrong type gets the same reason as no code at all.
  const std::vector<Case> cases = {
      {"no event code", {{key::Data, Value::Int32(1)}}, "event code missing"},
      {"event code not a byte", {{key::EventCode, Value::Int16(2)}}, "event code missing"},
      {"player joined", {{key::EventCode, Value::Byte(orv::wire::relay::event::PlayerJoined)}}, "event code reserved"},
      {"player left", {{key::EventCode, Value::Byte(orv::wire::relay::event::PlayerLeft)}}, "event code reserved"},
      {"highest free code", {{key::EventCode, Value::Byte(253)}}, nullptr},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> request = Request(c.parameters);
    static orv::wire::MessageView view;
    ASSERT_EQ(orv::wire::Scan(request.data(), request.size(), view), orv::wire::DecodeError::None);
    const char* why = EventCodeRefusal(view, request.data());
    if (c.refusal == nullptr) {
      EXPECT_EQ(why, nullptr) << c.name;
    } else {
      // Ends the test on null, since building a string from a null pointer is undefined.
      ASSERT_NE(why, nullptr) << c.name;
      // Searching back from position 0 can match only at the start, so the reason may go on after
      // the expected words.
      EXPECT_EQ(std::string(why).rfind(c.refusal, 0), 0u) << c.name;
    }
  }
}
