// A check of ENet datagrams before ENet reads them.
//
// The ENet 1.3.17 that Debian ships mishandles some datagrams no ENet peer ever sends
// (ENet stamps the sent time on every datagram holding a command it wants acknowledged;
// a disconnect asking for an acknowledgement without one leaves ENet's peer waiting
// forever to acknowledge it, its slot held, no event and no time-out to end it):
// fragments of zero length, more fragments than the packet has bytes, fragment numbers
// whose bit in the reassembly mask needs a signed shift past its range, and commands cut
// short by the end of the datagram. Such datagrams, commands announcing a packet over the
// host's limit, and empty packets (which cost ENet a queued command each while counting
// for nothing against its waiting-data limit, and which no relay message ever is) are
// refused here so that ENet only ever sees well-formed ones. The
// rules follow ENet's own wire format (enet/protocol.h) and what its senders do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::relay_server {

enum class DatagramFault {
  None,
  Short,            // no room for the header and one command
  Compressed,       // ENet's compression, which no host here turns on
  UnknownCommand,   // a command number ENet does not define
  Truncated,        // a command or its data runs past the end of the datagram
  ConnectMisplaced, // a connect sent to a peer, or anything besides the connect of a new one
  Oversize,         // a packet over the host's packet limit
  Empty,            // a packet or fragment carrying no bytes
  FragmentLayout,   // fragment count, number, offset or length that no sender produces
  ConnectNoSlot,    // a connect whose sender names no slot of its own, which skips ENet's session check
  TooManyCommands,  // more commands than ENet ever packs into one datagram
  CommandFlood,     // a peer over its commands a second (PeerCommandRate.h)
  UnanswerableAcknowledge,  // a command asking to be acknowledged in a datagram without the sent time to echo
};

struct DatagramCheckLimits {
  size_t maxPacketBytes = 4096;
};

// ENet packs at most this many commands into a datagram (its
// ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS); a datagram of hundreds of acknowledgements or
// pings costs ENet a walk of its lists for each, and comes from no ENet sender.
inline constexpr size_t kMostCommandsPerDatagram = 32;

// The smallest payload an ENet sender puts in one fragment: the least MTU ENet negotiates,
// less the protocol header and the fragment command. No sender splits a packet finer.
inline constexpr size_t kSmallestFragmentPayload = 576 - 4 - 24;
// Fragment numbers stay below 31 so that no reassembly mask bit needs 1 << 31.
inline constexpr uint32_t kMostFragments = 31;

// Checks one datagram as received (header and commands). Never reads past length. For an
// Oversize fault, oversizeBytes (when given) receives the size the packet claimed; for a
// well-formed datagram, commands (when given) receives how many it holds.
DatagramFault CheckEnetDatagram(const uint8_t* data, size_t length, const DatagramCheckLimits& limits,
                                size_t* oversizeBytes = nullptr, size_t* commands = nullptr);
const char* DatagramFaultText(DatagramFault fault);

// The connect id of a datagram that passed the check and is a new peer's connect; false
// for every other datagram.
bool ReadConnectId(const uint8_t* data, size_t length, uint32_t& connectId);
// The peer slot a datagram that passed the check names; false for a new peer's connect.
bool ReadPeerSlot(const uint8_t* data, size_t length, uint16_t& slot);
// Where, in a datagram that passed the check, the first acknowledgement of a handshake
// command (ENet's control channel) keeps the sent time it echoes; 0 when it holds none.
size_t HandshakeEchoOffset(const uint8_t* data, size_t length);
// Whether a datagram as ENet sends it holds a handshake's answer (a verify connect).
bool HoldsVerifyConnect(const uint8_t* data, size_t length);

}  // namespace orv::relay_server
