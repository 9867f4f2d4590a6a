// Acknowledgements held per address and peer: which datagrams are held, which carry them,
// what is released when, and that the bytes on the wire stay ENet's.
#include "servers/relay/io/AcknowledgementHold.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::relay_server;

namespace {

using orv::relay_server::AcknowledgementHold;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHost = 0x0100007F;
constexpr uint16_t kPort = 4000;
constexpr int64_t kHoldUs = 16000;
constexpr uint8_t kAcknowledged = ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;

// An acknowledgement-only datagram for peer slot 5 of session 1, its commands tagged by
// their sequence number's low byte.
Bytes Acknowledgements(std::initializer_list<uint8_t> sequences, uint16_t peer = 0x1005) {
  Bytes bytes = {static_cast<uint8_t>(peer >> 8), static_cast<uint8_t>(peer)};
  for (uint8_t sequence : sequences) {
    bytes.insert(bytes.end(), {ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, 0, 0, 1, 0, sequence, 0, 0});
  }
  return bytes;
}

// A datagram with a sent time and a reliable command of payload bytes, for the same peer.
Bytes Reliable(size_t payload, uint16_t peerAndFlags = 0x9005) {
  Bytes bytes = {static_cast<uint8_t>(peerAndFlags >> 8), static_cast<uint8_t>(peerAndFlags), 0x12, 0x34,
                 ENET_PROTOCOL_COMMAND_SEND_RELIABLE | kAcknowledged, 0, 0, 9, 0,
                 static_cast<uint8_t>(payload)};
  bytes.resize(bytes.size() + payload, 0xEE);
  return bytes;
}

struct Outcome {
  bool held = false;
  Bytes sent;                  // the offered datagram as it would go out, when not held
  std::vector<Bytes> released;  // what the hold handed back meanwhile
};

Outcome Offer(AcknowledgementHold& hold, const Bytes& datagram, int64_t nowUs = 0, uint16_t port = kPort) {
  Outcome outcome;
  Bytes buffer = datagram;
  buffer.resize(ENET_PROTOCOL_MAXIMUM_MTU);
  size_t length = datagram.size();
  outcome.held = hold.Offer(kHost, port, buffer.data(), length, buffer.size(), nowUs,
                            [&](const AcknowledgementHold::Released& released) {
                              EXPECT_EQ(released.host, kHost);
                              outcome.released.emplace_back(released.data, released.data + released.length);
                            });
  if (!outcome.held) outcome.sent.assign(buffer.begin(), buffer.begin() + static_cast<long>(length));
  return outcome;
}

std::vector<Bytes> ReleaseDue(AcknowledgementHold& hold, int64_t nowUs, bool all = false) {
  std::vector<Bytes> released;
  hold.ReleaseDue(nowUs, all, [&](const AcknowledgementHold::Released& datagram) {
    released.emplace_back(datagram.data, datagram.data + datagram.length);
  });
  return released;
}

Bytes Joined(const Bytes& datagram, const Bytes& acknowledgements) {
  Bytes joined = datagram;
  joined.insert(joined.end(), acknowledgements.begin() + 2, acknowledgements.end());
  return joined;
}

TEST(AcknowledgementHold, TheNextDatagramForTheSamePeerCarriesTheHeldAcknowledgements) {
  AcknowledgementHold hold(kHoldUs);
  ASSERT_TRUE(Offer(hold, Acknowledgements({1})).held);
  ASSERT_TRUE(Offer(hold, Acknowledgements({2, 3})).held) << "a second batch joins the first";
  const Outcome next = Offer(hold, Reliable(20));
  EXPECT_FALSE(next.held);
  EXPECT_EQ(next.sent, Joined(Reliable(20), Acknowledgements({1, 2, 3})));
  EXPECT_TRUE(next.released.empty());
  EXPECT_EQ(hold.HeldCount(), 0u);
  EXPECT_TRUE(ReleaseDue(hold, kHoldUs * 2, true).empty()) << "nothing is sent twice";
}

struct Carrier {
  const char* name;
  Bytes datagram;
  uint16_t port;
};

// Each of these goes out as it is, and the acknowledgements keep waiting.
TEST(AcknowledgementHold, DatagramsThatCannotCarryTheAcknowledgementsLeaveThemHeld) {
  const Carrier carriers[] = {
      {"another peer at the same address", Reliable(20, 0x9006), kPort},
      {"a later session of the same peer", Reliable(20, 0xA005), kPort},
      {"another address", Reliable(20), kPort + 1},
      {"a compressed datagram", Reliable(20, 0xD005), kPort},
      {"one that would pass the smallest MTU",
       Reliable(AcknowledgementHold::kMostMergedBytes - Reliable(0).size() - 7), kPort},
  };
  for (const Carrier& carrier : carriers) {
    SCOPED_TRACE(carrier.name);
    AcknowledgementHold hold(kHoldUs);
    ASSERT_TRUE(Offer(hold, Acknowledgements({1})).held);
    const Outcome next = Offer(hold, carrier.datagram, 0, carrier.port);
    EXPECT_FALSE(next.held);
    EXPECT_EQ(next.sent, carrier.datagram);
    EXPECT_EQ(hold.HeldCount(), 1u);
    EXPECT_EQ(ReleaseDue(hold, kHoldUs), std::vector<Bytes>{Acknowledgements({1})});
  }
}

TEST(AcknowledgementHold, OnlyDatagramsOfPlainAcknowledgementsAreHeld) {
  AcknowledgementHold hold(kHoldUs);
  Bytes withSentTime = Acknowledgements({1});
  withSentTime[0] |= 0x80;
  Bytes cut = Acknowledgements({1});
  cut.pop_back();
  Bytes mixed = Acknowledgements({1});
  mixed.insert(mixed.end(), {ENET_PROTOCOL_COMMAND_PING | kAcknowledged, 0, 0, 2});
  for (const Bytes& datagram : {withSentTime, cut, mixed, Bytes{0x10}, Bytes{}}) {
    const Outcome outcome = Offer(hold, datagram);
    EXPECT_FALSE(outcome.held);
    EXPECT_EQ(outcome.sent, datagram);
  }
  EXPECT_EQ(hold.HeldCount(), 0u);
}

TEST(AcknowledgementHold, HeldAcknowledgementsGoAloneWhenTheirTimeComesInTheOrderHeld) {
  AcknowledgementHold hold(kHoldUs);
  ASSERT_TRUE(Offer(hold, Acknowledgements({1}), 0).held);
  ASSERT_TRUE(Offer(hold, Acknowledgements({2}, 0x1006), 1000).held);
  ASSERT_TRUE(Offer(hold, Acknowledgements({3}, 0x1007), 2000).held);
  // The first peer's go with a datagram; what was due for them is not sent again.
  EXPECT_FALSE(Offer(hold, Reliable(4), 500).held);
  EXPECT_TRUE(ReleaseDue(hold, kHoldUs - 1).empty());
  EXPECT_TRUE(ReleaseDue(hold, kHoldUs).empty());
  EXPECT_EQ(ReleaseDue(hold, kHoldUs + 1000), std::vector<Bytes>{Acknowledgements({2}, 0x1006)});
  EXPECT_EQ(ReleaseDue(hold, 0, true), std::vector<Bytes>{Acknowledgements({3}, 0x1007)});
  EXPECT_EQ(hold.HeldCount(), 0u);
}

// A peer that is sent many reliable commands never has more than the smallest MTU held.
TEST(AcknowledgementHold, AcknowledgementsPastTheSmallestMtuReleaseWhatWasHeld) {
  AcknowledgementHold hold(kHoldUs);
  std::vector<Bytes> released;
  for (int i = 0; i < 200; ++i) {
    const Outcome outcome = Offer(hold, Acknowledgements({static_cast<uint8_t>(i)}), i);
    ASSERT_TRUE(outcome.held);
    for (const Bytes& datagram : outcome.released) {
      EXPECT_LE(datagram.size(), AcknowledgementHold::kMostMergedBytes);
      released.push_back(datagram);
    }
  }
  ASSERT_GE(released.size(), 2u);
  // Every acknowledgement leaves exactly once, in order.
  for (const Bytes& datagram : ReleaseDue(hold, 0, true)) released.push_back(datagram);
  int next = 0;
  for (const Bytes& datagram : released) {
    for (size_t at = 2; at < datagram.size(); at += 8) EXPECT_EQ(datagram[at + 5], static_cast<uint8_t>(next++));
  }
  EXPECT_EQ(next, 200);
  EXPECT_EQ(hold.HeldCount(), 0u);
}

}  // namespace
