// Batched datagram I/O under real ENet hosts on loopback: reliable traffic arrives whole
// and in order whichever side batches, datagrams really travel in batches, junk that does
// not fit ENet's buffer and empty datagrams are skipped without losing what came behind
// them, closing a host still sends what it queued last, each datagram read counts how
// long it waited in the socket, and held acknowledgements ride with the next datagram.
#include "servers/relay/io/DatagramBatching.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"

using namespace orv::relay_server;

namespace {

using orv::transport::EnetHost;

constexpr auto kPatience = std::chrono::seconds(10);

struct Pair {
  std::unique_ptr<EnetHost> server;
  std::unique_ptr<EnetHost> client;
  ENetPeer* toServer = nullptr;
  ENetPeer* toClient = nullptr;
};

// Services both hosts (and flushes their batches) until done() or patience runs out.
// Every event goes to onEvent.
template <typename Done, typename OnEvent>
bool Pump(Pair& pair, Done done, OnEvent onEvent) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    for (EnetHost* host : {pair.server.get(), pair.client.get()}) {
      ENetEvent event;
      int result;
      while ((result = enet_host_service(host->get(), &event, 1)) > 0) onEvent(host, event);
      EXPECT_GE(result, 0) << "enet_host_service failed";
      orv::relay_server::FlushDatagrams(host->get());
    }
  }
  return true;
}

Pair Connect(bool batchServer, bool batchClient) {
  Pair pair;
  pair.server = EnetHost::Listen("127.0.0.1", 0, 8, 64 * 1024);
  pair.client = EnetHost::Outgoing(8, 64 * 1024);
  EXPECT_TRUE(pair.server && pair.client);
  if (batchServer) {
    EXPECT_TRUE(orv::relay_server::EnableDatagramBatching(pair.server->get()));
  }
  if (batchClient) {
    EXPECT_TRUE(orv::relay_server::EnableDatagramBatching(pair.client->get()));
  }
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = pair.server->Port();
  pair.toServer = enet_host_connect(pair.client->get(), &address, 1, 0);
  bool clientUp = false;
  Pump(
      pair, [&] { return clientUp && pair.toClient != nullptr; },
      [&](EnetHost* host, const ENetEvent& event) {
        if (event.type != ENET_EVENT_TYPE_CONNECT) return;
        if (host == pair.server.get()) pair.toClient = event.peer;
        if (host == pair.client.get()) clientUp = true;
      });
  EXPECT_TRUE(clientUp && pair.toClient != nullptr) << "the hosts did not connect";
  return pair;
}

// Packet i: i+1 copies of its own index byte, up to many fragments long.
std::vector<uint8_t> PacketBytes(int i) {
  return std::vector<uint8_t>(static_cast<size_t>(i % 37) * 300 + 1, static_cast<uint8_t>(i));
}

struct Sides {
  const char* name;
  bool batchServer;
  bool batchClient;
};

class BatchedEcho : public testing::TestWithParam<Sides> {};

TEST_P(BatchedEcho, EveryPacketComesBackWholeAndInOrder) {
  Pair pair = Connect(GetParam().batchServer, GetParam().batchClient);
  ASSERT_NE(pair.toClient, nullptr);
  const auto before = orv::relay_server::GetDatagramBatchCounts();
  constexpr int kPackets = 400;
  for (int i = 0; i < kPackets; ++i) {
    const std::vector<uint8_t> bytes = PacketBytes(i);
    enet_peer_send(pair.toServer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  int echoed = 0;
  int wrong = 0;
  const bool done = Pump(
      pair, [&] { return echoed == kPackets; },
      [&](EnetHost* host, const ENetEvent& event) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE) return;
        if (host == pair.server.get()) {
          if (enet_peer_send(event.peer, 0, event.packet) != 0) enet_packet_destroy(event.packet);
          return;
        }
        const std::vector<uint8_t> expected = PacketBytes(echoed++);
        if (event.packet->dataLength != expected.size() ||
            std::memcmp(event.packet->data, expected.data(), expected.size()) != 0) {
          ++wrong;
        }
        enet_packet_destroy(event.packet);
      });
  EXPECT_TRUE(done) << echoed << " of " << kPackets << " came back";
  EXPECT_EQ(wrong, 0) << "packets came back changed or out of order";
  const auto after = orv::relay_server::GetDatagramBatchCounts();
  const uint64_t out = after.datagramsOut - before.datagramsOut;
  const uint64_t in = after.datagramsIn - before.datagramsIn;
  EXPECT_GT(out, 400u) << "the batched side did not send through its batches";
  EXPECT_GT(in, 400u) << "the batched side did not read through its batches";
  EXPECT_GT(out, 2 * (after.sendCalls - before.sendCalls)) << "sends did not share system calls";
  EXPECT_GT(in, 2 * (after.receiveCalls - before.receiveCalls)) << "receives did not share system calls";
}

INSTANTIATE_TEST_SUITE_P(Sides, BatchedEcho,
                         testing::Values(Sides{"ServerBatches", true, false}, Sides{"ClientBatches", false, true},
                                         Sides{"BothBatch", true, true}),
                         [](const testing::TestParamInfo<Sides>& sides) { return sides.param.name; });

TEST(DatagramBatching, ADatagramTooLargeForEnetIsSkippedAndTrafficGoesOn) {
  Pair pair = Connect(true, false);
  ASSERT_NE(pair.toClient, nullptr);
  const int raw = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(pair.server->Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<uint8_t> junk(ENET_PROTOCOL_MAXIMUM_MTU + 900, 0xAB);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sendto(raw, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(junk.size()));
  }
  close(raw);
  const uint8_t hello[] = {'h', 'i'};
  enet_peer_send(pair.toServer, 0, enet_packet_create(hello, sizeof hello, ENET_PACKET_FLAG_RELIABLE));
  bool arrived = false;
  Pump(
      pair, [&] { return arrived; },
      [&](EnetHost* host, const ENetEvent& event) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE) return;
        arrived = host == pair.server.get() && event.packet->dataLength == sizeof hello;
        enet_packet_destroy(event.packet);
      });
  EXPECT_TRUE(arrived);
}

TEST(DatagramBatching, AnEmptyDatagramIsSkippedAndTheDatagramsBehindItStillArrive) {
  Pair pair = Connect(true, false);
  ASSERT_NE(pair.toClient, nullptr);
  const int raw = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(pair.server->Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const uint8_t nothing = 0;
  ASSERT_EQ(sendto(raw, &nothing, 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  close(raw);
  // Unsequenced packets, one datagram each, wait in the server's socket behind the empty
  // one, more than one batch of them, so the kernel still holds some when the empty one is
  // reached; ENet never sends them again if they are lost.
  constexpr int kPackets = 200;
  for (int i = 0; i < kPackets; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    enet_peer_send(pair.toServer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_UNSEQUENCED));
    enet_host_flush(pair.client->get());
  }
  int arrived = 0;
  Pump(
      pair, [&] { return arrived == kPackets; },
      [&](EnetHost* host, const ENetEvent& event) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE) return;
        if (host == pair.server.get()) ++arrived;
        enet_packet_destroy(event.packet);
      });
  EXPECT_EQ(arrived, kPackets) << "datagrams read in the same batch as the empty one were lost";
}

TEST(DatagramBatching, ClosingAHostSendsWhatItQueuedLast) {
  Pair pair = Connect(true, false);
  ASSERT_NE(pair.toClient, nullptr);
  // The disconnect notice goes into the batch, not onto the wire, until the host is closed.
  enet_peer_disconnect_now(pair.toClient, 77);
  pair.server.reset();
  uint32_t reason = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (reason == 0 && std::chrono::steady_clock::now() < deadline) {
    ENetEvent event;
    if (enet_host_service(pair.client->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
      reason = event.data;
    }
  }
  EXPECT_EQ(reason, 77u) << "the client never heard the disconnect and would have to time out";
}

// Two room mates send a reliable packet a frame each through a batched server that
// forwards it to the other, as a relay does.
struct RoomTraffic {
  uint64_t serverDatagrams = 0;
  int forwarded = 0;
  int outOfOrder = 0;
  uint32_t resends = 0;  // of the two clients, as ENet counts them
  bool acknowledged = false;  // both clients' packets, soon after the last
};

RoomTraffic PlayRoom(int holdMs) {
  RoomTraffic traffic;
  auto server = EnetHost::Listen("127.0.0.1", 0, 8, 64 * 1024);
  EXPECT_TRUE(server && orv::relay_server::EnableDatagramBatching(server->get()));
  if (holdMs > 0) {
    EXPECT_TRUE(orv::relay_server::HoldAcknowledgements(server->get(), holdMs));
  }
  std::unique_ptr<EnetHost> clients[2] = {EnetHost::Outgoing(1, 64 * 1024), EnetHost::Outgoing(1, 64 * 1024)};
  ENetPeer* toServer[2] = {};
  ENetPeer* mates[2] = {};
  int connected = 0;
  int nextExpected[2] = {0, 0};
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = server->Port();
  for (int i = 0; i < 2; ++i) toServer[i] = enet_host_connect(clients[i]->get(), &address, 1, 0);
  // Serves every host once; the server forwards what it receives to the other client.
  auto serve = [&] {
    ENetEvent event;
    while (enet_host_service(server->get(), &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) mates[connected++] = event.peer;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      ENetPeer* to = event.peer == mates[0] ? mates[1] : mates[0];
      ++traffic.forwarded;
      if (enet_peer_send(to, 0, event.packet) != 0) enet_packet_destroy(event.packet);
    }
    orv::relay_server::FlushDatagrams(server->get());
    for (int i = 0; i < 2; ++i) {
      while (enet_host_service(clients[i]->get(), &event, 0) > 0) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
        traffic.outOfOrder += event.packet->data[0] != nextExpected[i]++;
        enet_packet_destroy(event.packet);
      }
    }
  };
  const auto connectDeadline = std::chrono::steady_clock::now() + kPatience;
  while (connected < 2 && std::chrono::steady_clock::now() < connectDeadline) serve();
  EXPECT_EQ(connected, 2);
  const uint64_t before = orv::relay_server::GetDatagramBatchCounts().datagramsOut;
  constexpr int kFrames = 60;
  const auto start = std::chrono::steady_clock::now();
  for (int frame = 0; frame < kFrames; ++frame) {
    // The second client sends half a frame after the first, as two players' frames fall.
    for (int i = 0; i < 2; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(frame * 16667 + i * 8333));
      const uint8_t byte = static_cast<uint8_t>(frame);
      enet_peer_send(toServer[i], 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_RELIABLE));
      serve();
    }
  }
  const auto drainDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs + 200);
  while (std::chrono::steady_clock::now() < drainDeadline &&
         !(toServer[0]->reliableDataInTransit == 0 && toServer[1]->reliableDataInTransit == 0 &&
           nextExpected[0] == kFrames && nextExpected[1] == kFrames)) {
    serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  traffic.acknowledged = toServer[0]->reliableDataInTransit == 0 && toServer[1]->reliableDataInTransit == 0;
  traffic.serverDatagrams = orv::relay_server::GetDatagramBatchCounts().datagramsOut - before;
  traffic.resends = toServer[0]->packetsLost + toServer[1]->packetsLost;
  EXPECT_EQ(nextExpected[0], kFrames);
  EXPECT_EQ(nextExpected[1], kFrames);
  return traffic;
}

// Without the hold the server sends an acknowledgement and a forwarded packet for every
// packet; with it, about one datagram, and the last acknowledgements still arrive alone.
TEST(DatagramBatching, HeldAcknowledgementsRideWithTheRoomMatesNextPacket) {
  const RoomTraffic plain = PlayRoom(0);
  const RoomTraffic held = PlayRoom(16);
  for (const RoomTraffic* traffic : {&plain, &held}) {
    EXPECT_EQ(traffic->forwarded, 120);
    EXPECT_EQ(traffic->outOfOrder, 0);
    EXPECT_TRUE(traffic->acknowledged) << "a client still waits for acknowledgements";
  }
  EXPECT_GE(plain.serverDatagrams, 220u);
  EXPECT_LE(held.serverDatagrams, 180u) << "the acknowledgements did not ride along";
  EXPECT_LE(held.resends, plain.resends + 2) << "held acknowledgements made the clients resend";
}

}  // namespace

// Datagrams left in the socket for a while are counted with at least that wait when a
// read takes them, each once, by the time the system stamped on them as they arrived.
TEST(DatagramBatching, EachDatagramReadCountsTheTimeItWaitedInTheSocket) {
  Pair pair = Connect(true, false);
  ASSERT_NE(pair.toClient, nullptr);
  WaitHistogram waits;
  ASSERT_TRUE(orv::relay_server::MeasureDatagramWaits(pair.server->get(), waits));
  static constexpr int64_t kHeldUs = 20000;
  // Sends packets, leaves them in the server's socket for kHeldUs, then reads them all.
  auto sendHoldAndRead = [&pair](int packets) {
    for (int i = 0; i < packets; ++i) {
      const uint8_t byte = static_cast<uint8_t>(i);
      enet_peer_send(pair.toServer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_UNSEQUENCED));
      enet_host_flush(pair.client->get());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kHeldUs));
    int arrived = 0;
    ENetEvent event;
    while (arrived < packets && enet_host_service(pair.server->get(), &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        ++arrived;
        enet_packet_destroy(event.packet);
      }
    }
    return arrived;
  };
  // Linux turns its stamping of arriving datagrams on a moment after the first socket asks
  // for it; until then a datagram is stamped as it is read.
  for (int probe = 0; probe < 100 && waits.PercentileUs(1) < kHeldUs; ++probe) {
    waits.Clear();
    ASSERT_EQ(sendHoldAndRead(1), 1);
  }
  waits.Clear();
  constexpr int kPackets = 150;
  ASSERT_EQ(sendHoldAndRead(kPackets), kPackets);
  EXPECT_EQ(waits.Count(), static_cast<uint64_t>(kPackets));
  EXPECT_GE(waits.PercentileUs(0.01), kHeldUs) << "even the datagram that waited least";
}
