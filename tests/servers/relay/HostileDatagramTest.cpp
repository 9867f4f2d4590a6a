// The relay's ENet ports against hostile datagrams, from a raw UDP socket and from raw ENet
// peers: half-open connects by the thousand, and packets far over the message limit. The
// relay stays open to honest clients, logs what it refused, never sends an address that
// has not answered more than it sent, and does not grow.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/EnetDatagrams.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

// A UDP socket on another loopback address than the honest clients', so that limits per
// address tell the two apart.
class RawSocket {
 public:
  RawSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &self.sin_addr);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }

  // Sends bytes to the loopback port; counts what went out. Waits while the socket is full.
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
      const ssize_t sent = sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      if (sent >= 0) {
        bytesSent_ += static_cast<size_t>(sent);
        return;
      }
      pollfd writable{fd_, POLLOUT, 0};
      poll(&writable, 1, 10);
    }
  }

  // Reads and counts everything that arrives within duration.
  void Drain(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    uint8_t buffer[65536];
    while (std::chrono::steady_clock::now() < end) {
      pollfd readable{fd_, POLLIN, 0};
      if (poll(&readable, 1, 10) <= 0) continue;
      ssize_t received;
      while ((received = recv(fd_, buffer, sizeof buffer, 0)) >= 0) bytesReceived_ += static_cast<size_t>(received);
    }
  }

  size_t BytesSent() const { return bytesSent_; }
  size_t BytesReceived() const { return bytesReceived_; }

 private:
  int fd_ = -1;
  size_t bytesSent_ = 0;
  size_t bytesReceived_ = 0;
};

// Pending connects the relay's log says it dropped, over all its lines.
int DroppedPending(const std::string& log) {
  static const std::regex dropped(R"(dropped (\d+) connect\(s\) pending)");
  int total = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), dropped); it != std::sregex_iterator(); ++it) {
    total += std::stoi((*it)[1]);
  }
  return total;
}

TEST(HostileDatagrams, HalfOpenConnectsFromOneSocketLeaveThePortOpenAndAreLogged) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  RawSocket flood;
  ASSERT_TRUE(flood.Ok());
  constexpr uint32_t kConnects = 4100;
  for (uint32_t id = 1; id <= kConnects; ++id) flood.SendTo(relay.NamePort(), enet_datagram::ConnectDatagram(id));

  ProtocolClient honest;
  EXPECT_TRUE(honest.ConnectAndAuthenticate(relay.NameEndpoint())) << "the flood locked the port\n" << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("connect(s) over 8 pending per address")) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("last from 127.0.0.2:")) << relay.Log();

  // The pending connects are given up within their time-out, answered no more than they
  // sent, and a later honest client still gets in.
  flood.Drain(std::chrono::milliseconds(2600));
  // The drops may straddle two of the log's one-second lines.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (DroppedPending(relay.Log()) < 8 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(DroppedPending(relay.Log()), 8) << relay.Log();
  EXPECT_LE(flood.BytesReceived(), flood.BytesSent());
  EXPECT_GT(flood.BytesReceived(), 0u) << "the first connects deserve an answer";
  ProtocolClient later;
  EXPECT_TRUE(later.ConnectAndAuthenticate(relay.NameEndpoint()));
}

// The datagrams that ENet 1.3.17 mishandles, sent to the slot of a connected peer from its
// own address, close that peer and nothing else.
TEST(HostileDatagrams, MalformedDatagramsFromAConnectedPeerCloseIt) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  std::unique_ptr<orv::transport::EnetHost> raw = orv::transport::EnetHost::Outgoing(1, 65536);
  ASSERT_TRUE(raw);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = relay.GamePort();
  ENetPeer* peer = enet_host_connect(raw->get(), &address, 1, 0);
  ENetEvent event;
  bool connected = false;
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = enet_host_service(raw->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
  }
  ASSERT_TRUE(connected);
  // The relay counts the peer connected once the acknowledgement of its verify arrives.
  for (int i = 0; i < 500 && !relay.WaitForLog("connected from", std::chrono::milliseconds(1)); ++i) {
    enet_host_service(raw->get(), &event, 10);
  }
  // An empty fragment to this peer's own slot on the relay, from this peer's own socket.
  std::vector<uint8_t> datagram = enet_datagram::Header(peer->outgoingPeerID);
  enet_datagram::Fragment(datagram, true, 0, 2, 0, 1000, 0, 0);
  ENetBuffer buffer{datagram.data(), datagram.size()};
  ASSERT_EQ(enet_socket_send(raw->get()->socket, &address, &buffer, 1), static_cast<int>(datagram.size()));
  uint32_t reason = 0;
  for (int i = 0; i < 500 && reason == 0; ++i) {
    if (enet_host_service(raw->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) reason = event.data;
  }
  EXPECT_EQ(reason, static_cast<uint32_t>(orv::relay::reason::ProtocolError));
  EXPECT_TRUE(relay.WaitForLog("malformed datagram (empty packet or fragment)")) << relay.Log();
  ProtocolClient honest;
  EXPECT_TRUE(honest.ConnectAndAuthenticate(relay.GameEndpoint()));
}

// Raw ENet peers that allow themselves 64 KiB packets each send several of 60 KiB. Before
// a byte is reassembled, the relay refuses them and closes their senders; its memory stays
// where it was, where buffering them would take megabytes.
TEST(HostileDatagrams, OversizePacketsAreRefusedWithoutTheRelayGrowing) {
  // These peers all connect at once from one address.
  RelayProcess relay({"--pending-per-address", "64"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  {
    ProtocolClient warmUp;
    ASSERT_TRUE(warmUp.ConnectAndAuthenticate(relay.GameEndpoint()));
  }
  const long before = relay.PeakMemoryKiB();
  ASSERT_GT(before, 0);

  constexpr int kPeers = 48;
  constexpr int kPacketsEach = 4;
  constexpr size_t kPacketBytes = 60 * 1024;
  std::unique_ptr<orv::transport::EnetHost> raw = orv::transport::EnetHost::Outgoing(kPeers, 64 * 1024);
  ASSERT_TRUE(raw);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = relay.GamePort();
  for (int i = 0; i < kPeers; ++i) ASSERT_NE(enet_host_connect(raw->get(), &address, 1, 0), nullptr);
  int connected = 0, closed = 0;
  const std::vector<uint8_t> oversize(kPacketBytes, 0x01);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (closed < kPeers && std::chrono::steady_clock::now() < deadline) {
    ENetEvent event;
    while (enet_host_service(raw->get(), &event, 5) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        ++connected;
        for (int p = 0; p < kPacketsEach; ++p) {
          enet_peer_send(event.peer, 0, enet_packet_create(oversize.data(), oversize.size(), ENET_PACKET_FLAG_RELIABLE));
        }
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        ++closed;
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
      }
    }
  }
  EXPECT_EQ(connected, kPeers);
  EXPECT_EQ(closed, kPeers) << "oversize senders were left open";
  EXPECT_TRUE(relay.WaitForLog("malformed datagram (packet over the size limit, 61440 bytes)")) << relay.Log();
  const long after = relay.PeakMemoryKiB();
  // Buffering what was sent would take up to kPeers * kPacketsEach * 60 KiB = 11 MiB.
  EXPECT_LT(after - before, 2048) << "peak memory grew from " << before << " to " << after << " KiB";
  ProtocolClient honest;
  EXPECT_TRUE(honest.ConnectAndAuthenticate(relay.GameEndpoint()));
}

TEST(HostileDatagrams, HelpStatesTheWorstCaseMemoryOfTheLimits) {
  std::string defaults, smaller;
  ASSERT_EQ(RunRelayToExit({"--help"}, defaults), 0);
  ASSERT_EQ(RunRelayToExit({"--max-message", "1024", "--max-peers", "100", "--help"}, smaller), 0);
  const std::string perConnection = std::to_string(9 * 4096 + sizeof(ENetPeer) + sizeof(ENetChannel));
  EXPECT_NE(defaults.find("Received data held at most, for the limits above: " + perConnection + " bytes per connection"),
            std::string::npos)
      << defaults;
  EXPECT_NE(defaults.find("4032 connection slots"), std::string::npos) << defaults;
  EXPECT_NE(smaller.find(std::to_string(9 * 1024 + sizeof(ENetPeer) + sizeof(ENetChannel)) + " bytes per connection"),
            std::string::npos)
      << smaller;
  EXPECT_NE(smaller.find("132 connection slots"), std::string::npos) << smaller;
}

}  // namespace
