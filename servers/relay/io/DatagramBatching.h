// Batched datagram I/O for busy ENet hosts.
//
// ENet moves every datagram with a system call of its own. On virtual machines a system
// call costs more than the datagram it carries, and a relay forwarding a hundred thousand
// events a second spends most of its core entering and leaving the kernel. A program that
// links this library supplies ENet's socket functions (send, receive, wait, destroy) itself.
// For a host it enables, they read up to 64 datagrams per recvmmsg and hand them to ENet
// one at a time, and queue what ENet sends so that it leaves in one sendmmsg. Every other
// socket is served exactly as ENet itself would, one datagram per call.
//
// The queue goes out when FlushDatagrams is called, when 64 datagrams are waiting, before
// the socket waits for input, before it reads more from the kernel, and when it is closed.
// A failed send is a lost datagram, which ENet's reliable delivery already recovers from.
//
// One thread per host, as for ENet itself; different hosts may live on different threads.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <string>
#include <vector>

#include "servers/relay/io/EnetDatagramCheck.h"
#include "servers/relay/io/PeerCommandRate.h"
#include "servers/relay/io/PendingConnects.h"
#include "servers/relay/io/WaitHistogram.h"

namespace orv::relay_server {

// Serves host's socket in batches from now on. False when ENet does not call the
// functions this library supplies (the program was linked without exporting them, or ENet
// is linked statically); the host then keeps working one datagram per call.
bool EnableDatagramBatching(ENetHost* host);

// From now on every datagram for host (which must have batching) is checked before ENet
// sees it: malformed ones (EnetDatagramCheck.h), those of a peer over its commands a
// second (PeerCommandRate.h) and handshakes that do not echo their cookie
// (PendingConnects.h) are dropped, a connect past the pending limits takes the place of
// the oldest pending one, and answers to a pending address stay within what it sent (one
// held back for that goes out as soon as the address's next datagram pays for it).
// Connects pending past their time-out are dropped at FlushDatagrams. A connecting side
// whose handshake gave way after it had its answer (and so believes itself connected) is
// sent ENet's disconnect with gaveWayReason when it acknowledges that answer. False
// without batching.
bool GuardDatagrams(ENetHost* host, const PendingConnectLimits& limits,
                    const PeerCommandLimits& commandLimits = {}, uint32_t gaveWayReason = 0);

// From now on the system stamps each datagram for host (which must have batching) as it
// arrives, and every datagram read adds to waits how long it waited in the socket's queue.
// waits must outlive the host's batching. False without batching or where the system
// cannot stamp datagrams.
bool MeasureDatagramWaits(ENetHost* host, WaitHistogram& waits);

// From now on acknowledgement-only datagrams for host (which must have batching and no
// checksum) wait up to holdMs for the next datagram to the same address, and ride in it
// (AcknowledgementHold.h); those that find none leave at the first flush after that time.
// False without batching, with a checksum, or for holdMs <= 0.
bool HoldAcknowledgements(ENetHost* host, int holdMs);

// What the guard of host refused since the last call, for the log.
struct DatagramRefusals {
  uint64_t malformed = 0;
  DatagramFault lastFault = DatagramFault::None;
  uint64_t overPendingLimit = 0;
  uint64_t pendingTimedOut = 0;  // peers ENet had made for connects that never completed
  uint64_t answersWithheld = 0;  // datagrams not sent to a pending address
  uint64_t unechoed = 0;         // datagrams of a pending address without its cookie
  uint64_t overHeldLimit = 0;    // connects from addresses holding as many connections as they may
  std::string lastSource;        // "a.b.c.d:port" of the last refused datagram
  bool Any() const {
    return malformed + overPendingLimit + pendingTimedOut + answersWithheld + unechoed + overHeldLimit != 0;
  }
};
DatagramRefusals TakeDatagramRefusals(ENetHost* host);

// A connected peer of the host that sent a datagram the guard refused: it broke the
// protocol or flooded commands, and the program closes it.
struct DatagramOffender {
  ENetPeer* peer = nullptr;
  DatagramFault fault = DatagramFault::None;
  size_t oversizeBytes = 0;  // for Oversize: the size of the packet it announced
};
// The offenders since the last call; empty most of the time, and cheap then. Each peer
// is still valid until the next enet_host_service of its host.
std::vector<DatagramOffender> TakeDatagramOffenders(ENetHost* host);

// Sends every datagram queued for host's socket. Call it after enet_host_service loops
// and enet_host_flush. Never blocks; does nothing for a host without batching.
void FlushDatagrams(ENetHost* host);

// True when datagrams already taken from the kernel still wait to be handed to ENet.
// A select or poll on the socket cannot see them, so the caller must not wait then.
bool HasBufferedDatagrams(ENetHost* host);

// Totals over every batched socket of the process, for benchmarks and tests.
struct DatagramBatchCounts {
  uint64_t receiveCalls = 0;  // recvmmsg calls that returned datagrams
  uint64_t datagramsIn = 0;
  uint64_t sendCalls = 0;  // sendmmsg calls
  uint64_t datagramsOut = 0;
};
DatagramBatchCounts GetDatagramBatchCounts();

}  // namespace orv::relay_server
