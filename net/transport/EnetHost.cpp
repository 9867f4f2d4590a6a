#include "net/transport/EnetHost.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orv::transport {
namespace {

// A packet is one message, so ENet drops a larger one before reassembling it, and a peer
// holds at most kWaitingMessages messages of received but undelivered data (reassemblies
// in progress included): every service hands over all that arrived, so only a peer
// sending faster than any game does ever reaches that, and ENet makes it send again.
void ApplyLimits(ENetHost* host, size_t maxMessageBytes) {
  host->maximumPacketSize = maxMessageBytes;
  host->maximumWaitingData = MaxWaitingBytes(maxMessageBytes);
}

}  // namespace

size_t MaxWaitingBytes(size_t maxMessageBytes) { return kWaitingMessages * maxMessageBytes; }

bool EnsureEnetInitialised() {
  static std::once_flag once;
  static bool ok = false;
  // Never deinitialised: hosts owned by static objects outlive anything registered here,
  // and on POSIX systems there is nothing to release.
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

bool ResolveEndpoint(const Endpoint& endpoint, ENetAddress& out) {
  if (!EnsureEnetInitialised()) return false;
  out.port = endpoint.port;
  // A numeric address needs no resolver, whose lookup costs a socket and a round trip to
  // the kernel on every connect.
  return enet_address_set_host_ip(&out, endpoint.host.c_str()) == 0 ||
         enet_address_set_host(&out, endpoint.host.c_str()) == 0;
}

std::unique_ptr<EnetHost> EnetHost::Listen(const std::string& bindHost, uint16_t port, size_t peerLimit,
                                           size_t maxMessageBytes) {
  if (!EnsureEnetInitialised()) return nullptr;
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  if (!bindHost.empty() && enet_address_set_host(&address, bindHost.c_str()) != 0) return nullptr;
  ENetHost* host = enet_host_create(&address, peerLimit, 1, 0, 0);
  if (host == nullptr) return nullptr;
  ApplyLimits(host, maxMessageBytes);
  return std::unique_ptr<EnetHost>(new EnetHost(host));
}

std::unique_ptr<EnetHost> EnetHost::Outgoing(size_t peerLimit, size_t maxMessageBytes) {
  if (!EnsureEnetInitialised()) return nullptr;
  ENetHost* host = enet_host_create(nullptr, peerLimit, 1, 0, 0);
  if (host == nullptr) return nullptr;
  ApplyLimits(host, maxMessageBytes);
  return std::unique_ptr<EnetHost>(new EnetHost(host));
}

EnetHost::~EnetHost() { enet_host_destroy(host_); }

uint16_t EnetHost::Port() const {
  ENetAddress address{};
  if (enet_socket_get_address(host_->socket, &address) != 0) return 0;
  return address.port;
}

void SetSocketBuffers(ENetHost* host, int bytes) {
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, bytes);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, bytes);
}

bool SendMessage(ENetPeer* peer, const wire::Message& message) {
  std::vector<uint8_t> bytes;
  if (!wire::Encode(message, bytes)) return false;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return false;
  if (enet_peer_send(peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

std::string PeerHostText(const ENetPeer* peer) {
  char host[64] = "?";
  enet_address_get_host_ip(&peer->address, host, sizeof host);
  return host;
}

std::string PeerAddressText(const ENetPeer* peer) {
  return PeerHostText(peer) + ":" + std::to_string(peer->address.port);
}

}  // namespace orv::transport
