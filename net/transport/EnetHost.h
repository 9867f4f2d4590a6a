// ENet plumbing shared by the relay client and server: library start-up, resolving
// endpoints, an owning wrapper of an ENet host, and sending one relay message to a peer.
// All calls are non-blocking except where stated; none is thread-safe (one thread per host).
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/transport/Endpoint.h"
#include "net/wire/WireCodec.h"

namespace orv::transport {

// Initialises ENet once per process; later calls do nothing. False if ENet refused.
bool EnsureEnetInitialised();

// Received data an ENet host keeps per peer before the program takes it, in messages of
// the largest size: see MaxWaitingBytes.
inline constexpr size_t kWaitingMessages = 8;
// Bytes of received, undelivered packets (partial ones included) a host allows each peer.
size_t MaxWaitingBytes(size_t maxMessageBytes);

// Resolves host (name or dotted address) into an ENet address. Blocks for the resolver;
// false when the name does not resolve.
bool ResolveEndpoint(const Endpoint& endpoint, ENetAddress& out);

// Owns one ENet host (one UDP socket and its peers). Destroying it drops every peer at
// once without notifying them.
class EnetHost {
 public:
  // Listens on bindHost:port; an empty bindHost means every interface and port 0 lets the
  // system choose (see Port). Packets larger than maxMessageBytes are dropped by ENet
  // before reassembly, and each peer may hold MaxWaitingBytes of received data. Returns null if the address does not resolve or the port
  // is taken.
  static std::unique_ptr<EnetHost> Listen(const std::string& bindHost, uint16_t port, size_t peerLimit,
                                          size_t maxMessageBytes);
  // An unbound host for outgoing connections. Null if no socket could be made.
  static std::unique_ptr<EnetHost> Outgoing(size_t peerLimit, size_t maxMessageBytes);

  ~EnetHost();
  EnetHost(const EnetHost&) = delete;
  EnetHost& operator=(const EnetHost&) = delete;

  ENetHost* get() const { return host_; }
  // The local UDP port the socket is bound to; 0 if unknown.
  uint16_t Port() const;

 private:
  explicit EnetHost(ENetHost* host) : host_(host) {}
  ENetHost* host_;
};

// Asks for receive and send buffers of bytes each on the host's socket. The system grants
// at most its own limits (net.core.rmem_max and wmem_max on Linux); never fails.
void SetSocketBuffers(ENetHost* host, int bytes);

// Sends message reliably on channel 0 (queued; goes out at the next service or flush).
// False if the message cannot be encoded or ENet refused to queue it.
bool SendMessage(ENetPeer* peer, const wire::Message& message);

// The peer's address as "a.b.c.d:port".
std::string PeerAddressText(const ENetPeer* peer);
// The peer's host alone, "a.b.c.d": what the connections of one machine share.
std::string PeerHostText(const ENetPeer* peer);

}  // namespace orv::transport
