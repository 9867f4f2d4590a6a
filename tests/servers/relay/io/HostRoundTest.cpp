// A round of service under a burst: real ENet hosts on loopback, more datagrams waiting at
// once than one enet_host_service call reads, or connections completed and ended among them.
#include "servers/relay/io/HostRound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "servers/relay/io/ReceiveBuffer.h"

using namespace orv::relay_server;

namespace {

using orv::transport::EnetHost;

// Datagrams: more than one pass reads, few enough for a system's default receive buffer.
constexpr int kBurst = 300;
// Other clients, whose handshakes or closes the server completes amid a burst.
constexpr int kOthers = 8;

// Serves host until it hands over an event of this type, or a few seconds pass.
bool ServeUntil(ENetHost* host, ENetEventType type) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    ENetEvent event;
    if (enet_host_service(host, &event, 1) > 0 && event.type == type) return true;
  }
  return false;
}

struct Burst {
  std::unique_ptr<EnetHost> server = EnetHost::Listen("127.0.0.1", 0, 1 + kOthers, 4096);
  std::unique_ptr<EnetHost> client = EnetHost::Outgoing(1, 4096);
  ENetPeer* toServer = nullptr;
  ENetPeer* fromClient = nullptr;  // the server's side of the same connection
  std::vector<std::unique_ptr<EnetHost>> others;

  ENetAddress ServerAddress() const {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = server->Port();
    return address;
  }

  bool Connect() {
    if (!server || !client) return false;
    orv::relay_server::SizeSocketBuffers(server->get()->socket, 4 * 1024 * 1024);
    const ENetAddress address = ServerAddress();
    toServer = enet_host_connect(client->get(), &address, 1, 0);
    bool up = false, accepted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(up && accepted) && std::chrono::steady_clock::now() < deadline) {
      ENetEvent event;
      if (enet_host_service(client->get(), &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) up = true;
      if (enet_host_service(server->get(), &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
        accepted = true;
        fromClient = event.peer;
      }
    }
    return up && accepted;
  }

  // Starts the other clients' handshakes and lets the server answer each, so that each
  // completes with the next datagram its client sends.
  bool StartOthers() {
    const ENetAddress address = ServerAddress();
    for (int i = 0; i < kOthers; ++i) {
      others.push_back(EnetHost::Outgoing(1, 4096));
      if (!others.back() || enet_host_connect(others.back()->get(), &address, 1, 0) == nullptr) return false;
      enet_host_flush(others.back()->get());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Answered() < kOthers && std::chrono::steady_clock::now() < deadline) {
      ENetEvent event;
      if (enet_host_service(server->get(), &event, 1) > 0) return false;
    }
    return Answered() == kOthers;
  }

  int Answered() const {
    int answered = 0;
    const ENetHost* host = server->get();
    for (size_t i = 0; i < host->peerCount; ++i) answered += host->peers[i].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
    return answered;
  }

  // Sends count packets a datagram each, unreliable so that no window holds any of them
  // back, while the server reads nothing.
  void SendPackets(int count) {
    const uint8_t byte = 0x5A;
    for (int i = 0; i < count; ++i) {
      enet_peer_send(toServer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_UNSEQUENCED));
      enet_host_flush(client->get());
    }
  }

  // False when the system dropped part of what was sent to the server.
  bool Delivered() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return orv::relay_server::ReceiveBufferDrops(server->get()->socket).value_or(0) == 0;
  }

  bool Send() {
    SendPackets(kBurst);
    return Delivered();
  }
};

int Received(const std::vector<ENetEvent>& events) {
  int received = 0;
  for (const ENetEvent& event : events) received += event.type == ENET_EVENT_TYPE_RECEIVE;
  return received;
}

int Connections(const std::vector<ENetEvent>& events) { return static_cast<int>(events.size()) - Received(events); }

void DestroyPackets(std::vector<ENetEvent>& events) {
  for (ENetEvent& event : events) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
}

}  // namespace

TEST(HostRound, ABurstLargerThanOneServiceCallIsReadInOneRound) {
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  Burst burst;
  ASSERT_TRUE(burst.Connect());
  if (!burst.Send()) GTEST_SKIP() << "this system's receive buffer does not hold the burst";
  std::vector<ENetEvent> events;
  int afterPasses = 0;
  const int passes = orv::relay_server::ServeRound(
      burst.server->get(), {.full = 8}, [&](const ENetEvent& event) { events.push_back(event); }, [&] { ++afterPasses; });
  EXPECT_EQ(Received(events), kBurst) << "part of the burst was left waiting on the socket";
  EXPECT_GE(passes, 2);
  EXPECT_EQ(afterPasses, passes) << "every pass is followed by the caller's work";
  DestroyPackets(events);
}

TEST(HostRound, ARoundStopsAtItsMostPasses) {
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  Burst burst;
  ASSERT_TRUE(burst.Connect());
  if (!burst.Send()) GTEST_SKIP() << "this system's receive buffer does not hold the burst";
  std::vector<ENetEvent> events;
  const int passes = orv::relay_server::ServeRound(
      burst.server->get(), {.full = 1}, [&](const ENetEvent& event) { events.push_back(event); }, [] {});
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(Received(events), static_cast<int>(orv::relay_server::kDatagramsPerServiceCall))
      << "one pass reads what one service call reads";
  // The rest is still there for the next round, which reads it in a pass.
  const int next = orv::relay_server::ServeRound(
      burst.server->get(), {.full = 8}, [&](const ENetEvent& event) { events.push_back(event); }, [] {});
  EXPECT_EQ(next, 1);
  EXPECT_EQ(Received(events), kBurst);
  DestroyPackets(events);
}

// ENet stops reading at the first connection it completes or ends; the packets behind it
// are still read in the same round, up to the passes allowed, and the next round reads on.
TEST(HostRound, ConnectionsCompletedOrEndedAmidABurstLeaveNoneOfItForLaterRounds) {
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  struct Case {
    const char* name;
    // Brings the other clients to where one datagram from each completes or ends its
    // connection on the server; false when that failed.
    bool (*prepare)(Burst&);
    // Has other client i send that datagram, between two chunks of the burst.
    bool (*act)(Burst&, int i);
  };
  const Case cases[] = {
      {"handshakes completed", [](Burst& burst) { return burst.StartOthers(); },
       [](Burst& burst, int i) {
         // Its acknowledgement of the server's answer, which completes the handshake there.
         ENetHost* other = burst.others[i]->get();
         if (!ServeUntil(other, ENET_EVENT_TYPE_CONNECT)) return false;
         enet_host_flush(other);
         return true;
       }},
      {"closes acknowledged",
       [](Burst& burst) {
         if (!burst.StartOthers()) return false;
         for (auto& other : burst.others) {
           if (!ServeUntil(other->get(), ENET_EVENT_TYPE_CONNECT)) return false;
           enet_host_flush(other->get());
         }
         for (int i = 0; i < kOthers; ++i) {
           if (!ServeUntil(burst.server->get(), ENET_EVENT_TYPE_CONNECT)) return false;
         }
         // The server closes them gracefully; each close ends when its client acknowledges it.
         ENetHost* host = burst.server->get();
         for (size_t i = 0; i < host->peerCount; ++i) {
           ENetPeer& peer = host->peers[i];
           if (peer.state == ENET_PEER_STATE_CONNECTED && &peer != burst.fromClient) enet_peer_disconnect(&peer, 0);
         }
         enet_host_flush(host);
         return true;
       },
       [](Burst& burst, int i) { return ServeUntil(burst.others[i]->get(), ENET_EVENT_TYPE_DISCONNECT); }},
  };
  constexpr int kChunk = kBurst / (kOthers + 1);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Burst burst;
    ASSERT_TRUE(burst.Connect());
    ASSERT_TRUE(test.prepare(burst));
    for (int i = 0; i < kOthers; ++i) {
      burst.SendPackets(kChunk);
      ASSERT_TRUE(test.act(burst, i));
    }
    burst.SendPackets(kChunk);
    if (!burst.Delivered()) GTEST_SKIP() << "this system's receive buffer does not hold the burst";
    std::vector<ENetEvent> events;
    const auto keep = [&](const ENetEvent& event) { events.push_back(event); };
    // Each connection ends a pass early; two more passes allowed read up to the third.
    EXPECT_EQ(orv::relay_server::ServeRound(burst.server->get(), {.full = 8, .afterCutShort = 2}, keep, [] {}), 3);
    EXPECT_EQ(Connections(events), 3);
    EXPECT_EQ(Received(events), 3 * kChunk);
    orv::relay_server::ServeRound(burst.server->get(), {.full = 8, .afterCutShort = kOthers}, keep, [] {});
    EXPECT_EQ(Connections(events), kOthers) << "a connection was left for a later round";
    EXPECT_EQ(Received(events), (kOthers + 1) * kChunk) << "part of the burst was left waiting on the socket";
    DestroyPackets(events);
  }
}
