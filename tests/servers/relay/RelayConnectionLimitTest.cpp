// One address opening connections as fast as the relay answers them, and leaving them
// silent: the relay takes no more than the address's share of the port, drops its further
// connects before a handshake, closes the rest once their time to authenticate is over,
// logs both a line a second at most, and a player from another address gets in
// throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "net/transport/EnetHost.h"
#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace reason = orv::wire::relay::reason;

namespace {

// An ENet host on 127.0.0.3 with a slot for each of its connections.
struct Flooder {
  explicit Flooder(size_t connections) {
    ENetAddress own{};
    enet_address_set_host(&own, "127.0.0.3");
    host = enet_host_create(&own, connections, 1, 0, 0);
  }
  ~Flooder() {
    if (host != nullptr) enet_host_destroy(host);
  }
  // Services the host for duration, counting what the relay did to its connections.
  void Serve(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    ENetEvent event;
    while (std::chrono::steady_clock::now() < end) {
      if (enet_host_service(host, &event, 5) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_CONNECT) ++connected;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.data == reason::ServerFull) ++closedFull;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.data == reason::Idle) ++closedIdle;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  }
  ENetHost* host = nullptr;
  int connected = 0;
  int closedFull = 0;
  int closedIdle = 0;
};

size_t Lines(const std::string& log, const std::string& containing) {
  size_t count = 0;
  for (size_t at = log.find(containing); at != std::string::npos; at = log.find(containing, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(RelayConnectionLimits, OneAddressHoldsItsShareOfAPortAndOnlyUntilItsTimeToAuthenticate) {
  // Fewer connections than the flood opens, so that without a share per address it
  // would take them all; and all its handshakes at once, so that it holds them sooner.
  RelayProcess relay({"--max-peers", "100", "--pending-per-address", "200", "--authenticate-seconds", "2"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  constexpr int kConnections = 150;
  // Slots for the connects the relay drops too, which ENet keeps trying.
  Flooder flood(2 * kConnections);
  ASSERT_NE(flood.host, nullptr);
  ENetAddress game{};
  enet_address_set_host(&game, "127.0.0.1");
  game.port = relay.GamePort();
  for (int i = 0; i < kConnections; ++i) ASSERT_NE(enet_host_connect(flood.host, &game, 1, 0), nullptr);
  flood.Serve(std::chrono::milliseconds(1000));

  ProtocolClient honest;
  EXPECT_TRUE(honest.ConnectAndAuthenticate(relay.GameEndpoint())) << "the flood took the port\n" << relay.Log();
  flood.Serve(std::chrono::milliseconds(300));
  EXPECT_EQ(flood.connected, 64) << relay.Log();

  // The address holds its share: its next connects get no handshake at all.
  const int connected = flood.connected;
  for (int i = 0; i < 20; ++i) ASSERT_NE(enet_host_connect(flood.host, &game, 1, 0), nullptr);
  flood.Serve(std::chrono::milliseconds(1000));
  EXPECT_EQ(flood.connected, connected);
  EXPECT_TRUE(relay.WaitForLog("connect(s) from addresses holding their 64 connections; last from 127.0.0.3"))
      << relay.Log();

  flood.Serve(std::chrono::milliseconds(2500));
  EXPECT_EQ(flood.closedIdle, 64) << relay.Log();
  EXPECT_TRUE(honest.Connection().IsConnected()) << "an authenticated player is not closed with them";
  const std::string log = relay.Log();
  EXPECT_EQ(flood.closedFull, 0) << "dropped before a handshake, never taken and closed";
  EXPECT_GE(Lines(log, "not authenticated within 2 s"), 1u) << log;
  EXPECT_LE(Lines(log, "not authenticated within 2 s"), 2u) << "a line a second at most:\n" << log;
}
