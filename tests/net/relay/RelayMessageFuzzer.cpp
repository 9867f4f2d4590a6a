// libFuzzer target for the game's relay client: a fake relay on loopback sends the
// fuzzer's messages to the real client, which takes them through its ENet connection,
// the decoder with the game's limits, the conversion into dictionaries and the match
// listener's dispatch, whatever step of the walk to a room it is in. Server addresses in
// the messages are pointed back at the fake relay, so the walk goes on without leaving
// loopback. The client must survive every message, and its queue of received blocks must
// stay within its bound.
#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/relay/NetworkListener.h"
#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "platform/System.h"

extern NetworkListener MatchListener;

namespace {

struct FakeRelay {
  ENetHost* host = nullptr;
  std::string endpoint;
  ENetPeer* client = nullptr;
};

void Check(bool ok, const char* why) {
  if (ok) return;
  std::fprintf(stderr, "relay message fuzzer: %s\n", why);
  std::abort();
}

// Serves the fake relay and the client for a few rounds, keeping track of the client's
// latest connection.
void Pump(FakeRelay& relay, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    ENetEvent event;
    while (enet_host_service(relay.host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) relay.client = event.peer;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == relay.client) relay.client = nullptr;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    MatchListener.Service();
  }
}

FakeRelay& Setup() {
  static FakeRelay relay;
  if (relay.host != nullptr) return relay;
  Check(enet_initialize() == 0, "ENet did not start");
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  relay.host = enet_host_create(&address, 8, 1, 0, 0);
  Check(relay.host != nullptr, "no fake relay");
  enet_socket_get_address(relay.host->socket, &address);
  relay.endpoint = "127.0.0.1:" + std::to_string(address.port);
  return relay;
}

// The client on a connection to the fake relay, starting the walk again when a message
// ended it.
bool EnsureConnected(FakeRelay& relay) {
  if (MatchListener.GetState() == NetIdle) MatchListener.PhotonConnect(relay.endpoint);
  for (int i = 0; i < 200 && relay.client == nullptr; ++i) Pump(relay, 1);
  return relay.client != nullptr;
}

}  // namespace

// The platform's diagnostics and error box, which the listener reports through.
int ShowErrorMessageBox(const char*, const char*) { return 0; }
void DebugOutput(const char*) {}

// Input: messages, each as [length, 2 bytes big-endian][bytes].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakeRelay& relay = Setup();
  if (!EnsureConnected(relay)) return 0;
  size_t at = 0;
  while (at + 2 <= size && relay.client != nullptr) {
    const size_t length = std::min<size_t>(static_cast<size_t>(data[at] << 8 | data[at + 1]), size - at - 2);
    std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    orv::wire::Message message;
    if (orv::wire::Decode(bytes.data(), bytes.size(), message) == orv::wire::DecodeError::None) {
      const auto address = message.parameters.find(orv::wire::relay::key::Address);
      if (address != message.parameters.end()) {
        address->second = orv::wire::Value::String(relay.endpoint);
        bytes.clear();
        if (!orv::wire::Encode(message, bytes)) continue;
      }
    }
    if (bytes.empty()) continue;
    enet_peer_send(relay.client, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(relay.host);
    // The client takes the message in the first round and the fake relay what it answered
    // in the second; a third reached no further code.
    Pump(relay, 2);
  }
  size_t blocks = 0;
  MatchBlock block;
  while (MatchListener.PhotonRecvBlock(block) == 0) ++blocks;
  Check(blocks <= MaxInboxBlocks, "more blocks queued than the inbox bound");
  return 0;
}
