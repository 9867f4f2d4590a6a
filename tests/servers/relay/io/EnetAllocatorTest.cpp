// ENet's memory from per-thread free lists: blocks are reused, never handed to two owners,
// survive crossing threads, and carry a real ENet exchange on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "servers/relay/io/EnetAllocator.h"

using namespace orv::relay_server;

using orv::relay_server::EnetBlockAllocate;
using orv::relay_server::EnetBlockFree;

namespace {

// Sizes ENet asks for (its commands, packets and their bytes), class edges, and sizes
// past the pooled range.
constexpr size_t kSizes[] = {0, 1, 15, 16, 17, 48, 64, 72, 100, 255, 1000, 1024, 1025, 4096, 70000};

bool Overlap(const std::vector<std::pair<uintptr_t, size_t>>& blocks) {
  std::vector<std::pair<uintptr_t, size_t>> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i - 1].first + sorted[i - 1].second > sorted[i].first) return true;
  }
  return false;
}

}  // namespace

TEST(EnetBlockPool, LiveBlocksNeverOverlapAndFreedOnesAreReused) {
  for (const size_t size : kSizes) {
    SCOPED_TRACE(size);
    std::vector<std::pair<uintptr_t, size_t>> live;
    std::vector<void*> blocks;
    // Twice round: the second round's blocks come back from the lists, and must still be
    // distinct from each other and whole (filled to their size, under ASan checked).
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 200; ++i) {
        void* block = EnetBlockAllocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, 0xA5, size);
        blocks.push_back(block);
        live.emplace_back(reinterpret_cast<uintptr_t>(block), std::max<size_t>(size, 1));
      }
      EXPECT_FALSE(Overlap(live)) << "two owners share memory in round " << round;
      if (round == 0) {
        const std::set<void*> freed(blocks.begin(), blocks.end());
        for (void* block : blocks) EnetBlockFree(block);
        blocks.clear();
        live.clear();
        const auto before = orv::relay_server::ThreadBlockPoolCounts();
        void* again = EnetBlockAllocate(size);
        const auto after = orv::relay_server::ThreadBlockPoolCounts();
        if (size <= orv::relay_server::kLargestPooledBlock) {
          EXPECT_EQ(freed.count(again), 1u) << "a freed block of the same size is handed out again";
          EXPECT_EQ(after.reused, before.reused + 1);
        } else {
          EXPECT_EQ(after.reused, before.reused) << "large blocks are not kept";
        }
        EnetBlockFree(again);
      }
    }
    for (void* block : blocks) EnetBlockFree(block);
  }
  EnetBlockFree(nullptr);
}

TEST(EnetBlockPool, KeepsNoMoreThanItsCapPerSizeClass) {
  std::vector<void*> blocks;
  const size_t beyond = orv::relay_server::kPooledBlocksPerClass + 500;
  const size_t cachedBefore = orv::relay_server::ThreadBlockPoolCounts().cached;
  for (size_t i = 0; i < beyond; ++i) blocks.push_back(EnetBlockAllocate(40));
  for (void* block : blocks) EnetBlockFree(block);
  EXPECT_LE(orv::relay_server::ThreadBlockPoolCounts().cached, cachedBefore + orv::relay_server::kPooledBlocksPerClass);
}

TEST(EnetBlockPool, BlocksFreedOnAnotherThreadServeThatThread) {
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(EnetBlockAllocate(64));
  std::thread other([&] {
    for (void* block : blocks) EnetBlockFree(block);
    // The other thread now holds them in its own lists, and reuses them.
    const std::set<void*> freed(blocks.begin(), blocks.end());
    std::vector<void*> again;
    for (int i = 0; i < 1000; ++i) again.push_back(EnetBlockAllocate(64));
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()), freed);
    for (void* block : again) EnetBlockFree(block);
  });
  other.join();
}

TEST(EnetBlockPoolDeathTest, ABlockFreedTwiceStopsTheProcessInsteadOfHavingTwoOwners) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* block = EnetBlockAllocate(64);
        EnetBlockFree(block);
        EnetBlockFree(block);
      },
      "freed twice");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(EnetBlockPoolDeathTest, WritingToAListedBlockIsCaughtByAddressSanitizer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* block = static_cast<volatile uint8_t*>(EnetBlockAllocate(64));
        EnetBlockFree(const_cast<uint8_t*>(block));
        block[8] = 1;
      },
      "use-after-poison");
}
#endif

// ENet itself, allocating through the lists: a thousand reliable packets each way
// arrive whole and in order, and the steady state runs on reused blocks.
TEST(EnetBlockPool, CarriesARealEnetExchange) {
  ASSERT_TRUE(orv::relay_server::InitialiseEnetWithBlockPool());
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  auto server = orv::transport::EnetHost::Listen("127.0.0.1", 0, 4, 4096);
  auto client = orv::transport::EnetHost::Outgoing(1, 4096);
  ASSERT_TRUE(server && client);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = server->Port();
  ENetPeer* toServer = enet_host_connect(client->get(), &address, 1, 0);
  ASSERT_NE(toServer, nullptr);
  constexpr int kPackets = 1000;
  int sent = 0, received = 0, echoed = 0;
  bool connected = false, inOrder = true;
  const auto before = orv::relay_server::ThreadBlockPoolCounts();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (echoed < kPackets && std::chrono::steady_clock::now() < deadline) {
    if (connected && sent < kPackets) {
      for (int burst = 0; burst < 20 && sent < kPackets; ++burst, ++sent) {
        uint8_t bytes[96];
        std::memset(bytes, sent & 0xFF, sizeof bytes);
        std::memcpy(bytes, &sent, sizeof sent);
        enet_peer_send(toServer, 0, enet_packet_create(bytes, sizeof bytes, ENET_PACKET_FLAG_RELIABLE));
      }
    }
    ENetEvent event;
    while (enet_host_service(server->get(), &event, 0) > 0) {
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      int number = -1;
      std::memcpy(&number, event.packet->data, sizeof number);
      inOrder = inOrder && number == received && event.packet->dataLength == 96 &&
                event.packet->data[95] == static_cast<uint8_t>(number & 0xFF);
      ++received;
      // Sent back as it came: the packet changes owner without a copy.
      enet_peer_send(event.peer, 0, event.packet);
    }
    while (enet_host_service(client->get(), &event, 1) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      int number = -1;
      std::memcpy(&number, event.packet->data, sizeof number);
      inOrder = inOrder && number == echoed;
      ++echoed;
      enet_packet_destroy(event.packet);
    }
  }
  EXPECT_EQ(received, kPackets);
  EXPECT_EQ(echoed, kPackets);
  EXPECT_TRUE(inOrder);
  const auto after = orv::relay_server::ThreadBlockPoolCounts();
  // Each packet costs ENet a handful of blocks on each side; nearly all come back.
  EXPECT_GT(after.reused - before.reused, 4u * kPackets);
  EXPECT_LT(after.fresh - before.fresh, after.reused - before.reused);
}
