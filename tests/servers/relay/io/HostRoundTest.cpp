// A round of service under a burst: real ENet hosts on loopback, more datagrams waiting at
// once than one enet_host_service call reads.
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

struct Burst {
  std::unique_ptr<EnetHost> server = EnetHost::Listen("127.0.0.1", 0, 4, 4096);
  std::unique_ptr<EnetHost> client = EnetHost::Outgoing(1, 4096);
  ENetPeer* toServer = nullptr;

  bool Connect() {
    if (!server || !client) return false;
    orv::relay_server::SizeSocketBuffers(server->get()->socket, 4 * 1024 * 1024);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = server->Port();
    toServer = enet_host_connect(client->get(), &address, 1, 0);
    bool up = false, accepted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(up && accepted) && std::chrono::steady_clock::now() < deadline) {
      ENetEvent event;
      if (enet_host_service(client->get(), &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) up = true;
      if (enet_host_service(server->get(), &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) accepted = true;
    }
    return up && accepted;
  }

  // Sends the burst a packet a datagram, unreliable so that no window holds any of it back,
  // while the server reads nothing. False when the system dropped part of it.
  bool Send() {
    const uint8_t byte = 0x5A;
    for (int i = 0; i < kBurst; ++i) {
      enet_peer_send(toServer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_UNSEQUENCED));
      enet_host_flush(client->get());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return orv::relay_server::ReceiveBufferDrops(server->get()->socket).value_or(0) == 0;
  }
};

int Received(const std::vector<ENetEvent>& events) {
  int received = 0;
  for (const ENetEvent& event : events) received += event.type == ENET_EVENT_TYPE_RECEIVE;
  return received;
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
      burst.server->get(), 8, [&](const ENetEvent& event) { events.push_back(event); }, [&] { ++afterPasses; });
  EXPECT_EQ(Received(events), kBurst) << "part of the burst was left waiting on the socket";
  EXPECT_GE(passes, 2);
  EXPECT_EQ(afterPasses, passes) << "every pass is followed by the caller's work";
  for (ENetEvent& event : events) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
}

TEST(HostRound, ARoundStopsAtItsMostPasses) {
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  Burst burst;
  ASSERT_TRUE(burst.Connect());
  if (!burst.Send()) GTEST_SKIP() << "this system's receive buffer does not hold the burst";
  std::vector<ENetEvent> events;
  const int passes = orv::relay_server::ServeRound(
      burst.server->get(), 1, [&](const ENetEvent& event) { events.push_back(event); }, [] {});
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(Received(events), static_cast<int>(orv::relay_server::kDatagramsPerServiceCall))
      << "one pass reads what one service call reads";
  // The rest is still there for the next round, which reads it in a pass.
  const int next = orv::relay_server::ServeRound(
      burst.server->get(), 8, [&](const ENetEvent& event) { events.push_back(event); }, [] {});
  EXPECT_EQ(next, 1);
  EXPECT_EQ(Received(events), kBurst);
  for (ENetEvent& event : events) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
}
