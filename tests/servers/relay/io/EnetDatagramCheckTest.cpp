// The relay's check of ENet datagrams against a table of crafted ones: what ENet's own
// peers send passes, and each datagram that ENet 1.3.17 mishandles, that announces a
// packet over the limit or holds more commands than ENet packs, is refused with its
// fault. And the count of each peer's commands a second.
#include "servers/relay/io/EnetDatagramCheck.h"
#include "servers/relay/io/PeerCommandRate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/servers/relay/EnetDatagrams.h"

using namespace orv::relay_server;

namespace {

using orv::relay_server::CheckEnetDatagram;
using orv::relay_server::DatagramFault;
using namespace enet_datagram;

constexpr size_t kLimit = 4096;

struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
  DatagramFault expected;
  size_t limit = kLimit;
};

std::vector<uint8_t> ToPeer(const std::function<void(std::vector<uint8_t>&)>& commands) {
  std::vector<uint8_t> out = Header(0);
  commands(out);
  return out;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // What honest peers send.
      {"connect", [] { return ConnectDatagram(7); }, DatagramFault::None},
      {"ping", [] { return ToPeer(Ping); }, DatagramFault::None},
      {"reliable message", [] { return ToPeer([](auto& d) { SendReliable(d, 100, 100); }); }, DatagramFault::None},
      {"message at the limit, last fragment",
       [] { return ToPeer([](auto& d) { Fragment(d, true, 1344, 3, 2, 4096, 2752, 1344); }); }, DatagramFault::None},
      {"two commands", [] { return ToPeer([](auto& d) { Ping(d); SendUnreliable(d, 10, 10); }); }, DatagramFault::None},
      {"as many commands as ENet packs",
       [] { return ToPeer([](auto& d) { for (int i = 0; i < 32; ++i) Acknowledge(d, static_cast<uint16_t>(i)); }); },
       DatagramFault::None},
      {"acknowledgements alone, without sent time, as ENet sends them",
       [] {
         std::vector<uint8_t> d;
         Put16(d, 0);
         Acknowledge(d, 1);
         return d;
       },
       DatagramFault::None},
      // Not even a command.
      {"one byte", [] { return std::vector<uint8_t>{0x80}; }, DatagramFault::Short},
      // A command ENet would have to acknowledge, with nothing to echo.
      {"ping without sent time",
       [] {
         std::vector<uint8_t> d;
         Put16(d, 0);
         Ping(d);
         return d;
       },
       DatagramFault::UnanswerableAcknowledge},
      {"disconnect to acknowledge, without sent time",
       [] {
         std::vector<uint8_t> d;
         Put16(d, 0);
         Disconnect(d);
         return d;
       },
       DatagramFault::UnanswerableAcknowledge},
      {"header alone", [] { return Header(0); }, DatagramFault::Short},
      {"compressed",
       [] {
         std::vector<uint8_t> d;
         Put16(d, 0x4000);
         Ping(d);
         return d;
       },
       DatagramFault::Compressed},
      {"command number 13", [] { return ToPeer([](auto& d) { d.insert(d.end(), {13, 0, 0, 1}); }); },
       DatagramFault::UnknownCommand},
      {"command number 0", [] { return ToPeer([](auto& d) { d.insert(d.end(), {0, 0, 0, 1}); }); },
       DatagramFault::UnknownCommand},
      // Cut short.
      {"command header cut", [] { return ToPeer([](auto& d) { Ping(d); d.push_back(5); }); }, DatagramFault::Truncated},
      {"connect cut",
       [] {
         std::vector<uint8_t> d = ConnectDatagram(7);
         d.resize(d.size() - 1);
         return d;
       },
       DatagramFault::Truncated},
      {"data past the end", [] { return ToPeer([](auto& d) { SendReliable(d, 100, 99); }); }, DatagramFault::Truncated},
      {"fragment data past the end",
       [] { return ToPeer([](auto& d) { Fragment(d, true, 500, 2, 0, 1000, 0, 10); }); }, DatagramFault::Truncated},
      // Connects where they do not belong.
      {"connect to a peer", [] { return ToPeer([](auto& d) { Connect(d, 7); }); }, DatagramFault::ConnectMisplaced},
      {"connect with more behind it",
       [] {
         std::vector<uint8_t> d = ConnectDatagram(7);
         Ping(d);
         return d;
       },
       DatagramFault::ConnectMisplaced},
      {"connect naming no slot of its own", [] { return ConnectDatagram(7, kNewPeer); }, DatagramFault::ConnectNoSlot},
      {"no peer, no connect",
       [] {
         std::vector<uint8_t> d = Header(kNewPeer);
         Ping(d);
         return d;
       },
       DatagramFault::ConnectMisplaced},
      // Over the limit.
      {"message one byte over", [] { return ToPeer([](auto& d) { SendReliable(d, 4097, 4097); }); },
       DatagramFault::Oversize},
      {"fragment of a packet over the limit",
       [] { return ToPeer([](auto& d) { Fragment(d, true, 1000, 62, 0, 61440, 0, 1000); }); }, DatagramFault::Oversize},
      // More commands than ENet ever packs into one datagram.
      {"33 acknowledgements",
       [] { return ToPeer([](auto& d) { for (int i = 0; i < 33; ++i) Acknowledge(d, static_cast<uint16_t>(i)); }); },
       DatagramFault::TooManyCommands},
      {"350 pings", [] { return ToPeer([](auto& d) { for (int i = 0; i < 350; ++i) Ping(d); }); },
       DatagramFault::TooManyCommands},
      // What ENet 1.3.17 mishandles.
      {"empty reliable fragment", [] { return ToPeer([](auto& d) { Fragment(d, true, 0, 2, 0, 1000, 0, 0); }); },
       DatagramFault::Empty},
      {"empty unreliable fragment", [] { return ToPeer([](auto& d) { Fragment(d, false, 0, 2, 1, 1000, 0, 0); }); },
       DatagramFault::Empty},
      {"empty message", [] { return ToPeer([](auto& d) { SendReliable(d, 0, 0); }); }, DatagramFault::Empty},
      {"more fragments than bytes", [] { return ToPeer([](auto& d) { Fragment(d, true, 1, 4000, 0, 2, 0, 1); }); },
       DatagramFault::FragmentLayout},
      {"finer fragments than any sender cuts",
       [] { return ToPeer([](auto& d) { Fragment(d, true, 100, 10, 0, 1000, 0, 100); }); },
       DatagramFault::FragmentLayout},
      {"fragment number 31",
       [] { return ToPeer([](auto& d) { Fragment(d, true, 1, 32, 31, 32 * 548, 0, 1); }); },
       DatagramFault::FragmentLayout, 65536},
      {"fragment number past the count",
       [] { return ToPeer([](auto& d) { Fragment(d, true, 100, 2, 2, 1000, 0, 100); }); },
       DatagramFault::FragmentLayout},
      {"no fragments", [] { return ToPeer([](auto& d) { Fragment(d, true, 100, 0, 0, 1000, 0, 100); }); },
       DatagramFault::FragmentLayout},
      {"offset past the total", [] { return ToPeer([](auto& d) { Fragment(d, true, 100, 2, 1, 1000, 1000, 100); }); },
       DatagramFault::FragmentLayout},
      {"fragment past the total", [] { return ToPeer([](auto& d) { Fragment(d, true, 100, 2, 1, 1000, 950, 100); }); },
       DatagramFault::FragmentLayout},
  };
  return cases;
}

TEST(EnetDatagramCheck, CraftedDatagrams) {
  for (const Case& c : Cases()) {
    const std::vector<uint8_t> bytes = c.build();
    const DatagramFault fault = CheckEnetDatagram(bytes.data(), bytes.size(), {c.limit});
    EXPECT_EQ(fault, c.expected) << c.name << ": got " << orv::relay_server::DatagramFaultText(fault);
  }
}

// Every prefix of a well-formed datagram is read without passing its end (the sanitizer
// build sees any overread), and only the whole one passes.
TEST(EnetDatagramCheck, EveryCutOfAGoodDatagramIsRefused) {
  std::vector<uint8_t> whole = Header(0);
  Fragment(whole, true, 600, 2, 0, 1000, 0, 600);
  for (size_t length = 0; length < whole.size(); ++length) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_NE(CheckEnetDatagram(cut.data(), cut.size(), {kLimit}), DatagramFault::None) << length << " bytes";
  }
  EXPECT_EQ(CheckEnetDatagram(whole.data(), whole.size(), {kLimit}), DatagramFault::None);
}

TEST(EnetDatagramCheck, OversizeReportsTheAnnouncedSize) {
  std::vector<uint8_t> bytes = Header(0);
  Fragment(bytes, true, 1000, 62, 0, 61440, 0, 1000);
  size_t announced = 0;
  EXPECT_EQ(CheckEnetDatagram(bytes.data(), bytes.size(), {kLimit}, &announced), DatagramFault::Oversize);
  EXPECT_EQ(announced, 61440u);
}

// A peer may spend five seconds' commands at once, then earns them back at the rate; a new
// connection in the same slot starts with a full burst, and a refused datagram costs
// nothing.
TEST(PeerCommandRate, FiveSecondsCommandsAtOnceThenTheRate) {
  orv::relay_server::PeerCommandRate rate({1200});
  const struct {
    size_t slot;
    uint32_t connectId;
    size_t commands;
    int64_t atMs;
    bool admitted;
  } steps[] = {
      {3, 7, 6000, 1000, true},   // the whole burst
      {3, 7, 1, 1000, false},     // and not one more
      {3, 7, 600, 1500, true},    // half a second earns half a second's rate back
      {3, 7, 1, 1500, false},
      {4, 9, 6000, 1500, true},   // another slot counts apart
      {3, 8, 6000, 1500, true},   // a new connection in the slot
      {3, 8, 32, 1510, false},    // ten milliseconds earn twelve
      {3, 8, 12, 1510, true},     // the refused datagram cost nothing
      {3, 8, 6000, 60000, true},  // a long silence earns no more than the burst
      {3, 8, 1, 60000, false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(rate.Admit(step.slot, step.connectId, step.commands, step.atMs), step.admitted)
        << "slot " << step.slot << ", " << step.commands << " at " << step.atMs << " ms";
  }
}

}  // namespace
