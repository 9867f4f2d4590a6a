/*
 * Walks the commands inside a raw ENet datagram to decide whether it is well formed, and picks
 * single fields out of datagrams already accepted. The walks share one scheme: skip the header,
 * then step over each command by its fixed size plus the data length it declares.
 * CheckEnetDatagram proves those steps stay inside the buffer, so it must accept a datagram before
 * HandshakeEchoOffset, which repeats the walk without bounds checks, may see it.
 * HoldsVerifyConnect reads what ENet sends and tests sizes as it goes. Nothing is kept between
 * calls.
 */
#include "servers/relay/io/EnetDatagramCheck.h"

#include <enet/enet.h>

namespace orv::relay_server {
namespace {

// ENet's fields are in network byte order. Assembling them from bytes works on any host and at any
// alignment, which matters because commands can start at odd offsets after data.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened to unsigned before its shift; a promoted int shifted by 24 could run into
// the sign bit.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// Bytes of each command before its data, as ENet lays them out; 0 for numbers it rejects.
size_t CommandSize(uint8_t command) {
  switch (command) {
    case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE: return sizeof(ENetProtocolAcknowledge);
    case ENET_PROTOCOL_COMMAND_CONNECT: return sizeof(ENetProtocolConnect);
    case ENET_PROTOCOL_COMMAND_VERIFY_CONNECT: return sizeof(ENetProtocolVerifyConnect);
    case ENET_PROTOCOL_COMMAND_DISCONNECT: return sizeof(ENetProtocolDisconnect);
    case ENET_PROTOCOL_COMMAND_PING: return sizeof(ENetProtocolPing);
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return sizeof(ENetProtocolSendReliable);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return sizeof(ENetProtocolSendUnreliable);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return sizeof(ENetProtocolSendFragment);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return sizeof(ENetProtocolSendUnsequenced);
    case ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT: return sizeof(ENetProtocolBandwidthLimit);
    case ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE: return sizeof(ENetProtocolThrottleConfigure);
    // Callers must stop on 0: a walk that added it would never advance.
    default: return 0;
  }
}

// The sent time is the header's last two bytes and is present only when its flag is set, so
// commands start at byte 4 or byte 2.
size_t HeaderSize(const uint8_t* data) {
  return (Read16(data) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader)
                                                                   : sizeof(ENetProtocolHeader) - 2;
}

// The flag and session bits share the 16-bit field with the peer id, so they are masked off before
// comparing with the id reserved for senders that have no slot yet.
bool NamesNewPeer(const uint8_t* data) {
  return (Read16(data) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK)) ==
         ENET_PROTOCOL_MAXIMUM_PEER_ID;
}

// Expects the whole 24-byte fragment command to be readable. The count may not exceed the total
// divided by the smallest payload, rounded up: a total of 1000 gives (1000 + 547) / 548 = 2, so
// three fragments are refused.
DatagramFault CheckFragment(const uint8_t* command, size_t fragmentLength) {
  const uint32_t count = Read32(command + 8);
  const uint32_t number = Read32(command + 12);
  const uint32_t total = Read32(command + 16);
  const uint32_t offset = Read32(command + 20);
  // 64 bits wide, because adding to a total near the 32-bit maximum would wrap to a small number.
  const uint64_t mostForTotal = (uint64_t{total} + kSmallestFragmentPayload - 1) / kSmallestFragmentPayload;
  // The order matters: offset >= total is ruled out before total - offset is computed, so the
  // subtraction cannot wrap. A total of 0 is refused as well.
  if (count == 0 || count > mostForTotal || count > kMostFragments || number >= count || offset >= total ||
      fragmentLength > total - offset) {
    return DatagramFault::FragmentLayout;
  }
  return DatagramFault::None;
}

// Bytes of data that follow a command of this kind; the layouts keep dataLength in
// different places.
size_t DataLength(uint8_t command, const uint8_t* bytes) {
  switch (command) {
    // A reliable send has its length right after the 4-byte command header; the others put a
    // 2-byte field in between.
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return Read16(bytes + 4);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return Read16(bytes + 6);
    default: return 0;
  }
}

// The range test relies on ENet numbering reliable, unreliable, fragment and unsequenced sends
// consecutively; the unreliable fragment was numbered apart from them.
bool CarriesData(uint8_t command) {
  return (command >= ENET_PROTOCOL_COMMAND_SEND_RELIABLE && command <= ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) ||
         command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT;
}

bool IsFragment(uint8_t command) {
  return command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT;
}

}  // namespace

// The header repeats ENet's number without including enet.h; the build stops here if the two ever
// differ.
static_assert(kMostCommandsPerDatagram == ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS);

// Returns the first fault met, so the order of the tests decides which one is reported.
// commandCount is written only when the datagram passes, oversizeBytes only for Oversize.
DatagramFault CheckEnetDatagram(const uint8_t* data, size_t length, const DatagramCheckLimits& limits,
                                size_t* oversizeBytes, size_t* commandCount) {
  if (length < sizeof(ENetProtocolHeader) - 2) return DatagramFault::Short;
  if ((Read16(data) & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) return DatagramFault::Compressed;
  const bool newPeer = NamesNewPeer(data);
  const bool stamped = (Read16(data) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0;
  size_t at = HeaderSize(data);
  if (length < at + sizeof(ENetProtocolCommandHeader)) return DatagramFault::Short;
  size_t commands = 0;
  while (at < length) {
    if (commands == kMostCommandsPerDatagram) return DatagramFault::TooManyCommands;
    if (length - at < sizeof(ENetProtocolCommandHeader)) return DatagramFault::Truncated;
    const uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    const size_t size = CommandSize(number);
    if (size == 0) return DatagramFault::UnknownCommand;
    // From here the command's fixed fields can be read, including the length and total fields used
    // below.
    if (length - at < size) return DatagramFault::Truncated;
    if ((data[at] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) != 0 && !stamped) {
      return DatagramFault::UnanswerableAcknowledge;
    }
    // Refuses both mismatches: a connect anywhere but first in a new peer's datagram, and a new
    // peer's datagram that starts with something else.
    if ((number == ENET_PROTOCOL_COMMAND_CONNECT) != (newPeer && commands == 0)) return DatagramFault::ConnectMisplaced;
    // ENet's connecting side names the slot it keeps for the connection, always one below
    // the limit; the relay's answers then carry a session that ENet checks.
    if (number == ENET_PROTOCOL_COMMAND_CONNECT &&
        Read16(data + at + offsetof(ENetProtocolConnect, outgoingPeerID)) >= ENET_PROTOCOL_MAXIMUM_PEER_ID) {
      return DatagramFault::ConnectNoSlot;
    }
    const size_t dataLength = DataLength(number, data + at);
    if (length - at - size < dataLength) return DatagramFault::Truncated;
    // A fragment is judged by the total it announces, so an oversized packet is refused at its
    // first fragment, before anything is reassembled.
    const size_t packetBytes = IsFragment(number) ? Read32(data + at + 16) : dataLength;
    if (packetBytes > limits.maxPacketBytes) {
      if (oversizeBytes != nullptr) *oversizeBytes = packetBytes;
      return DatagramFault::Oversize;
    }
    if (dataLength == 0 && CarriesData(number)) return DatagramFault::Empty;
    if (IsFragment(number)) {
      const DatagramFault fault = CheckFragment(data + at, dataLength);
      if (fault != DatagramFault::None) return fault;
    }
    at += size + dataLength;
    ++commands;
  }
  // The test in the loop lets a connect followed by, say, a ping through, since the ping is
  // neither a connect nor first; the count of 2 catches it here.
  if (newPeer && commands != 1) return DatagramFault::ConnectMisplaced;
  if (commandCount != nullptr) *commandCount = commands;
  return DatagramFault::None;
}

const char* DatagramFaultText(DatagramFault fault) {
  switch (fault) {
    case DatagramFault::None: return "well-formed";
    case DatagramFault::Short: return "too short for a command";
    case DatagramFault::Compressed: return "compressed";
    case DatagramFault::UnknownCommand: return "unknown command";
    case DatagramFault::Truncated: return "command cut short";
    case DatagramFault::ConnectMisplaced: return "connect out of place";
    case DatagramFault::Oversize: return "packet over the size limit";
    case DatagramFault::Empty: return "empty packet or fragment";
    case DatagramFault::FragmentLayout: return "impossible fragment layout";
    case DatagramFault::ConnectNoSlot: return "connect naming no slot of its sender";
    case DatagramFault::TooManyCommands: return "more commands than ENet puts in a datagram";
    case DatagramFault::CommandFlood: return "over the commands a peer may send a second";
    case DatagramFault::UnanswerableAcknowledge: return "a command to acknowledge without the sent time to echo";
  }
  // Reached only for a value outside the enum. With no default case, compilers can warn when a new
  // fault lacks a text.
  return "?";
}

// Looking at the first command is enough, because an accepted datagram from a new peer holds
// nothing but its connect.
bool ReadConnectId(const uint8_t* data, size_t length, uint32_t& connectId) {
  if (length < sizeof(ENetProtocolHeader) - 2 || !NamesNewPeer(data)) return false;
  const size_t at = HeaderSize(data);
  if (length < at + sizeof(ENetProtocolConnect)) return false;
  if ((data[at] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
  connectId = Read32(data + at + offsetof(ENetProtocolConnect, connectID));
  return true;
}

bool ReadPeerSlot(const uint8_t* data, size_t length, uint16_t& slot) {
  if (length < sizeof(ENetProtocolHeader) - 2 || NamesNewPeer(data)) return false;
  // Keeps the low 12 bits: 0x9005 (sent-time flag, session 1) names slot 5.
  slot = Read16(data) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  return true;
}

// 0 can mean "none" because every command lies behind a header of at least two bytes.
size_t HandshakeEchoOffset(const uint8_t* data, size_t length) {
  size_t at = HeaderSize(data);
  while (at < length) {
    const uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    // Channel 0xFF carries ENet's connection-level commands; acknowledgements of ordinary channels
    // are stepped over.
    if (number == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE && data[at + 1] == 0xFF) {
      return at + offsetof(ENetProtocolAcknowledge, receivedSentTime);
    }
    at += CommandSize(number) + DataLength(number, data + at);
  }
  return 0;
}

bool HoldsVerifyConnect(const uint8_t* data, size_t length) {
  if (length < sizeof(ENetProtocolHeader) - 2) return false;
  for (size_t at = HeaderSize(data); length - at >= sizeof(ENetProtocolCommandHeader);) {
    const uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
    if (number == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT) return true;
    const size_t size = CommandSize(number);
    if (size == 0 || length - at < size) return false;
    at += size + DataLength(number, data + at);
    // A declared data length can carry the position past the end, where the unsigned subtraction
    // in the loop condition would wrap to a huge value.
    if (at > length) return false;
  }
  return false;
}

}  // namespace orv::relay_server
