// The kernel's buffers of a relay port, and the datagrams it dropped for want of room.
//
// A burst from thousands of players waits in the socket's receive buffer until the relay
// reads it; what does not fit is dropped by the kernel before the relay can see it, and
// ENet's resends of it then add to the load that caused the burst. Linux caps what a
// program may ask for at net.core.rmem_max (wmem_max for sending) unless the program may
// administer the network (CAP_NET_ADMIN), so the relay says what it got.
#pragma once

#include <cstdint>
#include <optional>

namespace orv::relay_server {

struct GrantedBuffers {
  int receiveBytes = 0;  // as asked for: the kernel reports twice this, for its bookkeeping
  int sendBytes = 0;
  bool forced = false;  // granted past the system's cap
};

// Asks for bytes of receive and of send buffer on socket: past the system's caps where the
// process may, else within them. Returns what the kernel granted; 0s when it cannot say.
GrantedBuffers SizeSocketBuffers(int socket, int bytes);

// The datagrams the kernel dropped on arrival at socket, for want of receive buffer space,
// since the socket opened; nullopt where the kernel does not report them. One system call,
// where /proc/net/udp, with the same count, walks the machine's whole UDP table.
std::optional<uint64_t> ReceiveBufferDrops(int socket);

}  // namespace orv::relay_server
