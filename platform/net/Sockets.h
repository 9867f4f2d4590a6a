// The socket calls that differ between POSIX and Winsock, behind one small interface, so
// that connection buffering and loss reporting (Network.cpp) are written once. Internal
// to platform/.
//
// Every socket made here is non-blocking and not inherited by child processes. No call
// blocks except ConnectWithin and ResolveIPv4, each for a bounded time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Network.h"

using SocketId = std::intptr_t;
inline constexpr SocketId kNoSocket = -1;

enum class IoStatus {
  Moved,       // Bytes bytes were sent or received
  WouldBlock,  // nothing can move now; try again later
  Closed,      // the peer closed the connection (receive only)
  Failed,      // reset or another error: the connection is gone
};

struct IoResult {
  IoStatus Status;
  size_t Bytes;
};

// Starts the socket library where one must be started (Winsock). False if it cannot be.
bool StartSockets();

// A new non-blocking TCP socket, or kNoSocket with the reason in *error.
SocketId OpenStreamSocket(std::string* error);
void CloseSocketId(SocketId socket);
// Small blocks go out at once instead of waiting to be batched.
void DisableNagle(SocketId socket);

// Sends or receives what can move now; interrupted calls are retried.
IoResult SendSome(SocketId socket, const void* data, size_t length);
IoResult ReceiveSome(SocketId socket, void* out, size_t length);

// Connects to ip:port, waiting at most timeoutMs. The wait goes in slices of at most
// 16 ms; keepWaiting is asked before each and ends the wait when it says false. "" on
// success, else the reason.
std::string ConnectWithin(SocketId socket, IPDATA ip, int port, int timeoutMs, bool (*keepWaiting)());
// Binds port on every interface (0: one the system picks) and listens. The bound port,
// or -1 with the reason in *error.
int ListenOn(SocketId socket, int port, std::string* error);
// A connection waiting on the listener, or kNoSocket when there is none.
SocketId AcceptWaiting(SocketId listener, IPDATA* peer);

// The address this machine would send from to reach outside (its main interface), or
// false when there is no route out.
bool OutboundAddress(IPDATA* out);
// The first interface that is up and not loopback, or false.
bool FirstInterfaceAddress(IPDATA* out);
// Resolves an IPv4 address for host; false if it cannot. Blocks for the resolver.
bool ResolveIPv4(const char* host, IPDATA* out);
