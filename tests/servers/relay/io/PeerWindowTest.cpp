// The part of a host's peer table ENet walks, fitted after every round: real ENet hosts on
// loopback, a burst of connects as large as a round can bring, and leavers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net/transport/EnetHost.h"
#include "servers/relay/io/PeerWindow.h"

using namespace orv::relay_server;

using orv::transport::EnetHost;

namespace {

constexpr size_t kServerSlots = 700;

struct Loopback {
  std::unique_ptr<EnetHost> server = EnetHost::Listen("127.0.0.1", 0, kServerSlots, 4096);
  std::unique_ptr<EnetHost> clients = EnetHost::Outgoing(400, 4096);
  std::vector<ENetPeer*> connecting;
  size_t connectedAtServer = 0;

  void Connect(size_t count) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = server->Port();
    for (size_t i = 0; i < count; ++i) connecting.push_back(enet_host_connect(clients->get(), &address, 1, 0));
  }

  // Serves both sides, the server's window fitted after each of its rounds, until done()
  // or ten seconds have passed.
  template <typename Done>
  bool ServeUntil(PeerWindow& window, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      ENetEvent event;
      while (enet_host_service(clients->get(), &event, 1) > 0) {
      }
      for (int result = enet_host_service(server->get(), &event, 1); result > 0;
           result = enet_host_check_events(server->get(), &event)) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) ++connectedAtServer;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) --connectedAtServer;
      }
      enet_host_flush(server->get());
      window.Fit();
    }
    return done();
  }
};

}  // namespace

TEST(PeerWindow, ShowsTheSlotsInUseAndRoomForARoundOfConnectsAndNeverRefusesOne) {
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  Loopback net;
  ASSERT_TRUE(net.server && net.clients);
  PeerWindow window(net.server->get());
  window.Fit();
  EXPECT_EQ(window.Shown(), PeerWindow::kConnectsPerRound) << "an empty host";

  // More connects at once than the window has room for: the window grows as they come.
  net.Connect(300);
  ASSERT_TRUE(net.ServeUntil(window, [&] { return net.connectedAtServer == 300; })) << net.connectedAtServer;
  EXPECT_EQ(window.Shown(), 300 + PeerWindow::kConnectsPerRound);

  // The last 100 to connect leave; the window shrinks over their freed slots.
  for (size_t i = 200; i < 300; ++i) enet_peer_disconnect(net.connecting[i], 0);
  ASSERT_TRUE(net.ServeUntil(window, [&] { return net.connectedAtServer == 200; })) << net.connectedAtServer;
  EXPECT_EQ(window.Shown(), 200 + PeerWindow::kConnectsPerRound);

  // A slot low in the table freed: the window keeps every slot above it that is in use.
  enet_peer_disconnect(net.connecting[0], 0);
  ASSERT_TRUE(net.ServeUntil(window, [&] { return net.connectedAtServer == 199; }));
  EXPECT_EQ(window.Shown(), 200 + PeerWindow::kConnectsPerRound);

  window.Restore();
  EXPECT_EQ(window.Shown(), kServerSlots);
}
