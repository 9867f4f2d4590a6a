// The load bots write their events by patching bytes and read them without decoding; what
// they send must be what the encoder writes, and what the relay forwards must read back.
#include <gtest/gtest.h>

#include <vector>

#include "bench/relay/MatchEventBytes.h"
#include "net/wire/RelayProtocol.h"
#include "servers/relay/rooms/EventForwarding.h"

using namespace orv::relay_server;

using orv::wire::Message;
using orv::wire::MessageView;
using orv::wire::Value;
namespace key = orv::wire::relay::key;

namespace {

// Builds through the general encoder's Message the request that MatchEventRequest must match byte
// for byte. The three numbers go under keys 1, 2 and 4, with the flag as an Int32 of 1 or 0; keys
// 3 and 5 hold a constant Int16 of -1.
Message EncoderForm(const MatchEventNumbers& n) {
  Message m;
  m.code = orv::wire::relay::op::RaiseEvent;
  m.parameters = {{key::EventCode, Value::Byte(kMatchEventCode)},
                  {key::Data, Value::Dictionary({{1, Value::Int32(n.sequence)},
                                                 {2, Value::Int32(n.measured ? 1 : 0)},
                                                 {3, Value::Int16(-1)},
                                                 {4, Value::Int32(n.sentAtUs)},
                                                 {5, Value::Int16(-1)}})}};
  return m;
}

}  // namespace

TEST(MatchEventBytes, PatchedRequestIsTheEncodersAndSurvivesTheRelaysForwarding) {
  // One request serves all the numbers, so bytes left over from the previous patch would show in
  // the comparison.
  MatchEventRequest request;
  // 0x01020304 has four different bytes, so a wrong byte order cannot pass, and -1 checks that the
  // sign survives.
  for (const MatchEventNumbers& n : {MatchEventNumbers{0, false, 0}, MatchEventNumbers{1, true, 0x7FFFFFFF},
                                     MatchEventNumbers{123456, true, 0x01020304}, MatchEventNumbers{-1, false, 77}}) {
    const std::vector<uint8_t> bytes = request.With(n);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(orv::wire::Encode(EncoderForm(n), encoded));
    EXPECT_EQ(bytes, encoded) << n.sequence;

    MessageView view;
    ASSERT_EQ(orv::wire::Scan(bytes.data(), bytes.size(), view), orv::wire::DecodeError::None);
    // The buffer gets its full size first, because WriteForwardedEvent receives a bare pointer
    // with no length.
    std::vector<uint8_t> forwarded(ForwardedEventSize(view));
    WriteForwardedEvent(view, bytes.data(), 2, forwarded.data());
    MessageView forwardedView;
    ASSERT_EQ(orv::wire::Scan(forwarded.data(), forwarded.size(), forwardedView), orv::wire::DecodeError::None);
    // The view passed here must be the one scanned from these same forwarded bytes, not the
    // request's.
    const auto read = ReadMatchEvent(forwarded.data(), forwardedView);
    ASSERT_TRUE(read.has_value()) << n.sequence;
    EXPECT_EQ(read->sequence, n.sequence);
    EXPECT_EQ(read->measured, n.measured);
    EXPECT_EQ(read->sentAtUs, n.sentAtUs);
  }
}

// Whatever the data holds, the reader takes only a dictionary with all three numbers.
TEST(MatchEventBytes, ReadsOnlyADictionaryWithAllThreeNumbers) {
  struct Case {
    const char* name;
    Value data;
    bool readable;
  };
  // Each unreadable case departs from the first in one point. Keys 3 and 5 may be absent, yet a
  // string under key 3 makes the data unreadable, although the Int16 there in the round trip is
  // accepted.
  const Case cases[] = {
      {"all three", Value::Dictionary({{1, Value::Int32(5)}, {2, Value::Int32(1)}, {4, Value::Int32(9)}}), true},
      {"no time", Value::Dictionary({{1, Value::Int32(5)}, {2, Value::Int32(1)}}), false},
      {"sequence as 16 bits", Value::Dictionary({{1, Value::Int16(5)}, {2, Value::Int32(1)}, {4, Value::Int32(9)}}),
       false},
      {"a string among them",
       Value::Dictionary({{1, Value::Int32(5)}, {2, Value::Int32(1)}, {3, Value::String("x")}, {4, Value::Int32(9)}}),
       false},
      {"a hashtable", Value::Hashtable({{1, Value::Int32(5)}, {2, Value::Int32(1)}, {4, Value::Int32(9)}}), false},
      {"a number", Value::Int32(5), false},
  };
  for (const Case& c : cases) {
    Message m;
    m.kind = orv::wire::MessageKind::Event;
    // In an event the code is the message's own, whereas the request in EncoderForm carries it as
    // a parameter beside the RaiseEvent operation.
    m.code = kMatchEventCode;
    m.parameters = {{key::Data, c.data}, {key::ActorNumber, Value::Int32(1)}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(orv::wire::Encode(m, bytes)) << c.name;
    MessageView view;
    ASSERT_EQ(orv::wire::Scan(bytes.data(), bytes.size(), view), orv::wire::DecodeError::None) << c.name;
    // Encoding and scanning have succeeded by now, so an empty result is the reader's own refusal
    // and not the mark of malformed bytes.
    EXPECT_EQ(ReadMatchEvent(bytes.data(), view).has_value(), c.readable) << c.name;
  }
}
