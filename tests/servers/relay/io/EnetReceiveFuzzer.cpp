// libFuzzer target for ENet's receive path as the relay runs it: crafted datagrams reach a
// real ENet host in-process through the batched receive and its datagram checks, under the
// sanitizers. Each input is a list of datagrams; each goes either from a connected ENet
// peer's own socket, with that peer's slot and session written into its header (so the
// commands reach the peer's state in ENet), or from a stranger's socket. After every
// input, what ENet delivers must fit the message limit and each peer's waiting data must
// stay within the host's limit, and once an input has closed the peer on either side, the
// honest client must get in again at once.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "servers/relay/io/DatagramBatching.h"

using namespace orv::relay_server;

namespace {

constexpr size_t kMaxMessage = 4096;
constexpr size_t kWaitingBytes = 8 * kMaxMessage;

struct Harness {
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* toServer = nullptr;
  // The server's side of that connection, which a fuzzed disconnect may close while the
  // client still thinks itself connected.
  ENetPeer* onServer = nullptr;
  int stranger = -1;
  sockaddr_in serverAddress{};
};

void Fail(const char* why) {
  std::fprintf(stderr, "enet receive fuzzer: %s\n", why);
  std::abort();
}

// Services the server until it has nothing left, checking what it hands over.
void DrainServer(Harness& h) {
  ENetEvent event;
  for (int rounds = 0; rounds < 64; ++rounds) {
    int result = enet_host_service(h.server, &event, 0);
    if (result < 0) Fail("the server's service call failed");
    if (result == 0) break;
    while (result > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        if (event.packet->dataLength > kMaxMessage) Fail("a packet over the limit was delivered");
        enet_packet_destroy(event.packet);
      }
      if (event.type == ENET_EVENT_TYPE_CONNECT && h.toServer != nullptr &&
          event.peer->connectID == h.toServer->connectID) {
        h.onServer = event.peer;
      }
      if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == h.onServer) h.onServer = nullptr;
      result = enet_host_check_events(h.server, &event);
    }
  }
  for (size_t i = 0; i < h.server->peerCount; ++i) {
    if (h.server->peers[i].totalWaitingData > kWaitingBytes + kMaxMessage) Fail("waiting data over the limit");
  }
  orv::relay_server::FlushDatagrams(h.server);
}

void DrainClient(Harness& h) {
  ENetEvent event;
  while (enet_host_service(h.client, &event, 0) > 0) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) h.toServer = nullptr;
  }
}

// Frees the slots of the client's earlier connections. A disconnect with its
// acknowledgement flag in a datagram without a sent time leaves ENet's peer waiting to
// acknowledge it for good, with no event and no time-out; the relay's own close cannot end
// that either. The fuzzed peer would fill every slot that way within minutes.
void ReleaseEarlierConnections(Harness& h) {
  ENetAddress own{};
  enet_socket_get_address(h.client->socket, &own);
  for (size_t i = 0; i < h.server->peerCount; ++i) {
    ENetPeer& peer = h.server->peers[i];
    if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.address.host == own.host && peer.address.port == own.port) {
      enet_peer_reset(&peer);
    }
  }
}

bool Connected(const Harness& h) {
  return h.toServer != nullptr && h.toServer->state == ENET_PEER_STATE_CONNECTED && h.onServer != nullptr &&
         h.onServer->state == ENET_PEER_STATE_CONNECTED && h.onServer->connectID == h.toServer->connectID;
}

// (Re)connects the client once the last input got its connection closed on either side.
// The server keeps whatever earlier inputs left (pending connects, refusals), so that the
// datagram checks' time-outs are reached too, and so that a client kept out by it is a
// finding: nothing a stranger or the peer's own socket sends may lock an honest client
// out. Loopback loses nothing and a handshake takes a few rounds; a few tries more cover
// a datagram dropped by a full socket buffer.
void EnsureConnected(Harness& h) {
  if (Connected(h)) return;
  h.onServer = nullptr;
  ReleaseEarlierConnections(h);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (h.toServer != nullptr) enet_peer_reset(h.toServer);
    ENetAddress address{h.serverAddress.sin_addr.s_addr, ntohs(h.serverAddress.sin_port)};
    h.toServer = enet_host_connect(h.client, &address, 1, 0);
    for (int i = 0; i < 100 && !Connected(h); ++i) {
      DrainClient(h);
      DrainServer(h);
    }
    if (Connected(h)) {
      DrainServer(h);
      return;
    }
  }
  Fail("the honest client cannot connect");
}

Harness& Setup() {
  static Harness h;
  if (h.server != nullptr) return h;
  if (enet_initialize() != 0) Fail("ENet did not start");
  ENetAddress bind{};
  enet_address_set_host(&bind, "127.0.0.1");
  // Slots for every connect the stranger may have pending at once and more: it cannot
  // complete a handshake, for it never reads the cookie, so the honest client always
  // finds a slot, whatever an input sent before.
  h.server = enet_host_create(&bind, 4 * orv::relay_server::PendingConnectLimits{}.perAddress, 1, 0, 0);
  // The honest client has a loopback address of its own: the stranger's half-open
  // connects count against 127.0.0.1 and must not lock it out.
  ENetAddress clientAddress{};
  enet_address_set_host(&clientAddress, "127.0.0.2");
  h.client = enet_host_create(&clientAddress, 1, 1, 0, 0);
  if (h.server == nullptr || h.client == nullptr) Fail("no hosts");
  h.server->maximumPacketSize = kMaxMessage;
  h.server->maximumWaitingData = kWaitingBytes;
  if (!orv::relay_server::EnableDatagramBatching(h.server) ||
      !orv::relay_server::GuardDatagrams(h.server, orv::relay_server::PendingConnectLimits{})) {
    Fail("the batched receive is not in use: export ENet's socket functions");
  }
  ENetAddress bound{};
  enet_socket_get_address(h.server->socket, &bound);
  h.serverAddress.sin_family = AF_INET;
  h.serverAddress.sin_port = htons(bound.port);
  h.serverAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  h.stranger = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  return h;
}

}  // namespace

// Input: datagrams, each as [flags][length, 2 bytes big-endian][bytes...]; flags bit 0
// sends it as the connected peer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = Setup();
  EnsureConnected(h);
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t flags = data[at];
    size_t length = static_cast<size_t>(data[at + 1] << 8 | data[at + 2]);
    at += 3;
    length = std::min(length, size - at);
    std::vector<uint8_t> datagram(data + at, data + at + length);
    at += length;
    const bool asPeer = (flags & 1) != 0;
    if (asPeer && datagram.size() >= 2 && h.toServer != nullptr) {
      // The peer's slot on the server and the session it was given, with the fuzzer's flags.
      const uint16_t header = static_cast<uint16_t>(h.toServer->outgoingPeerID |
                                                    (h.toServer->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT) |
                                                    ((datagram[0] << 8) & ENET_PROTOCOL_HEADER_FLAG_MASK));
      datagram[0] = static_cast<uint8_t>(header >> 8);
      datagram[1] = static_cast<uint8_t>(header);
    }
    const int socket = asPeer ? h.client->socket : h.stranger;
    sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&h.serverAddress),
           sizeof h.serverAddress);
  }
  DrainServer(h);
  DrainClient(h);
  uint8_t sink[4096];
  while (recv(h.stranger, sink, sizeof sink, 0) > 0) {
  }
  return 0;
}
