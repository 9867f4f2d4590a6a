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
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/EnetDatagrams.h"
#include "tests/servers/relay/ForgedConnects.h"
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

// A raw ENet peer connected to the relay's game port, whose datagrams a test writes
// itself from the peer's own socket to the peer's own slot.
class RawEnetPeer {
 public:
  explicit RawEnetPeer(RelayProcess& relay) : raw_(orv::transport::EnetHost::Outgoing(1, 65536)) {
    enet_address_set_host(&address_, "127.0.0.1");
    address_.port = relay.GamePort();
    if (!raw_) return;
    peer_ = enet_host_connect(raw_->get(), &address_, 1, 0);
    ENetEvent event;
    for (int i = 0; i < 500 && !connected_; ++i) {
      connected_ = enet_host_service(raw_->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
    }
    // The relay counts the peer connected once the acknowledgement of its verify arrives.
    ENetAddress own{};
    enet_socket_get_address(raw_->get()->socket, &own);
    const std::string line = "connected from 127.0.0.1:" + std::to_string(own.port) + "\n";
    for (int i = 0; i < 500 && connected_ && !relay.WaitForLog(line, std::chrono::milliseconds(1)); ++i) {
      enet_host_service(raw_->get(), &event, 10);
    }
  }
  bool Connected() const { return connected_; }

  // A datagram to this peer's slot with commands appended by `commands`.
  std::vector<uint8_t> Datagram(const std::function<void(std::vector<uint8_t>&)>& commands) const {
    std::vector<uint8_t> datagram = enet_datagram::Header(peer_->outgoingPeerID, peer_->outgoingSessionID);
    commands(datagram);
    return datagram;
  }
  bool Send(const std::vector<uint8_t>& datagram) {
    ENetBuffer buffer{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    return enet_socket_send(raw_->get()->socket, &address_, &buffer, 1) == static_cast<int>(datagram.size());
  }
  // The reason of the relay's disconnect within about five seconds, 0 if none came.
  uint32_t DisconnectReason() {
    ENetEvent event;
    for (int i = 0; i < 500; ++i) {
      if (enet_host_service(raw_->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) return event.data;
    }
    return 0;
  }

 private:
  std::unique_ptr<orv::transport::EnetHost> raw_;
  ENetAddress address_{};
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
};

// The datagrams that ENet 1.3.17 mishandles, sent to the slot of a connected peer from its
// own address, close that peer and nothing else.
TEST(HostileDatagrams, MalformedDatagramsFromAConnectedPeerCloseIt) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  RawEnetPeer peer(relay);
  ASSERT_TRUE(peer.Connected());
  ASSERT_TRUE(peer.Send(peer.Datagram([](auto& d) { enet_datagram::Fragment(d, true, 0, 2, 0, 1000, 0, 0); })));
  EXPECT_EQ(peer.DisconnectReason(), static_cast<uint32_t>(orv::wire::relay::reason::ProtocolError));
  EXPECT_TRUE(relay.WaitForLog("malformed datagram (empty packet or fragment)")) << relay.Log();
  ProtocolClient honest;
  EXPECT_TRUE(honest.ConnectAndAuthenticate(relay.GameEndpoint()));
}

// A disconnect that asks to be acknowledged in a datagram without the sent time to echo:
// ENet would leave its peer waiting for ever to acknowledge it, holding the slot with no
// event and no time-out. The relay closes the sender instead, and the slot comes free.
TEST(HostileDatagrams, ADisconnectThatCannotBeAcknowledgedClosesThePeer) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  RawEnetPeer peer(relay);
  ASSERT_TRUE(peer.Connected());
  std::vector<uint8_t> datagram = peer.Datagram(enet_datagram::Disconnect);
  // The same header without its sent-time flag and the sent time itself.
  const uint16_t header = static_cast<uint16_t>((datagram[0] << 8 | datagram[1]) & ~ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
  datagram.erase(datagram.begin() + 2, datagram.begin() + 4);
  datagram[0] = static_cast<uint8_t>(header >> 8);
  datagram[1] = static_cast<uint8_t>(header);
  ASSERT_TRUE(peer.Send(datagram));
  EXPECT_EQ(peer.DisconnectReason(), static_cast<uint32_t>(orv::wire::relay::reason::ProtocolError));
  EXPECT_TRUE(relay.WaitForLog("malformed datagram (a command to acknowledge without the sent time to echo)"))
      << relay.Log();
}

// A connected peer flooding the relay with commands ENet would work through one by one:
// datagrams packed with far more acknowledgements or pings than ENet ever puts in one,
// and well-formed ones faster than a player could send them. Each closes the flooder
// before ENet reads them, while an honest player connected beside it stays.
TEST(HostileDatagrams, CommandFloodsFromAConnectedPeerCloseIt) {
  using enet_datagram::Acknowledge;
  using enet_datagram::Ping;
  const struct {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> commands;
    int datagrams;
    const char* logged;
  } cases[] = {
      {"175 acknowledgements a datagram",
       [](auto& d) { for (int i = 0; i < 175; ++i) Acknowledge(d, static_cast<uint16_t>(i)); }, 1,
       "more commands than ENet puts in a datagram"},
      {"350 pings a datagram", [](auto& d) { for (int i = 0; i < 350; ++i) Ping(d); }, 1,
       "more commands than ENet puts in a datagram"},
      {"32 pings a datagram, 2000 datagrams", [](auto& d) { for (int i = 0; i < 32; ++i) Ping(d); }, 2000,
       "over the commands a peer may send a second"},
  };
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient honest;
  ASSERT_TRUE(honest.ConnectAndAuthenticate(relay.GameEndpoint()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawEnetPeer flooder(relay);
    ASSERT_TRUE(flooder.Connected());
    const std::vector<uint8_t> datagram = flooder.Datagram(c.commands);
    for (int i = 0; i < c.datagrams; ++i) ASSERT_TRUE(flooder.Send(datagram));
    EXPECT_EQ(flooder.DisconnectReason(), static_cast<uint32_t>(orv::wire::relay::reason::ProtocolError));
    EXPECT_TRUE(relay.WaitForLog(std::string("malformed datagram (") + c.logged + ")")) << relay.Log();
  }
  honest.CollectEvents(orv::wire::relay::event::PlayerJoined, std::chrono::milliseconds(200));
  EXPECT_TRUE(honest.Connection().IsConnected()) << "the honest player was closed beside the flooders\n"
                                                 << relay.Log();
}

// A sender that writes as another address and reads nothing of what goes there. Its
// acknowledgements of the handshake's answer guess what ENet makes predictable: every
// slot the answer may have named, every session, the first sequence number, and a sent
// time ENet takes. Its connects either name a slot of their own or, to skip ENet's
// session check, none. It never gets a connection, the address it wears is never sent
// more than it sent, and the relay logs what it refused.
TEST(HostileDatagrams, BlindHandshakesFromAnAddressThatReadsNothingNeverComplete) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  RawSocket spoofer;
  ASSERT_TRUE(spoofer.Ok());
  for (uint32_t id = 1; id <= 20; ++id) {
    const uint16_t ownSlot = id % 2 == 0 ? enet_datagram::kNewPeer : uint16_t{0};
    spoofer.SendTo(relay.GamePort(), enet_datagram::ConnectDatagram(id, ownSlot));
    for (uint16_t slot = 0; slot < 16; ++slot) {
      for (uint8_t session = 0; session < 4; ++session) {
        for (uint16_t sentTime : {uint16_t{0}, uint16_t{1}}) {
          std::vector<uint8_t> ack = enet_datagram::Header(slot, session);
          enet_datagram::Acknowledge(ack, 1, sentTime, 0xFF);
          spoofer.SendTo(relay.GamePort(), ack);
        }
      }
    }
    spoofer.Drain(std::chrono::milliseconds(20));
  }
  spoofer.Drain(std::chrono::milliseconds(500));
  EXPECT_TRUE(relay.WaitForLog("handshake datagram(s) without their cookie")) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("last from 127.0.0.2:")) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("connect naming no slot of its sender")) << relay.Log();
  EXPECT_EQ(relay.Log().find("connected from 127.0.0.2"), std::string::npos) << relay.Log();
  EXPECT_LE(spoofer.BytesReceived(), spoofer.BytesSent());
  ProtocolClient honest;
  EXPECT_TRUE(honest.ConnectAndAuthenticate(relay.GameEndpoint())) << relay.Log();
}

// A sender wearing another address forges connects in its name at 2.5 and 20 KB/s, far
// more than the address's 8 pending places could hold for as long as a connect may wait,
// and reads nothing that comes back. The address's own connects, made meanwhile by ENet as
// a game makes them, all complete within their time-out, and the relay logs the places the
// forged ones gave up. So do those of another address when the forger wears ten addresses
// at once, enough to take every slot of a small port.
TEST(HostileDatagrams, ConnectsForgedInAnAddressNameLeaveItsRealConnectsTheirPlaces) {
  std::vector<std::string> tenAddresses;
  for (int i = 3; i < 13; ++i) tenAddresses.push_back("127.0.0." + std::to_string(i));
  const struct {
    const char* label;
    std::vector<std::string> relayArgs;
    std::vector<std::string> forged;
    size_t bytesPerSecond;
    std::string real;
  } cases[] = {
      {"2.5 KB/s in the real address's name", {}, {"127.0.0.2"}, 2500, "127.0.0.2"},
      {"20 KB/s in the real address's name", {}, {"127.0.0.2"}, 20000, "127.0.0.2"},
      {"20 KB/s in ten names, on a port of 40 slots", {"--max-peers", "8"}, tenAddresses, 20000, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RelayProcess relay(c.relayArgs);
    ASSERT_TRUE(relay.Started()) << relay.Log();
    ConnectForger forger(c.forged, relay.GamePort(), c.bytesPerSecond);
    ASSERT_TRUE(forger.Ok());
    // Time to take every place of the address, or every slot of the port.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const RealConnects real = MakeRealConnects(relay, relay.GamePort(), c.real, 10, std::chrono::seconds(1));
    EXPECT_EQ(real.failed, 0) << real.failed << " of " << real.tried << " real connects failed beside "
                              << forger.ConnectsSent() << " forged ones\n"
                              << relay.Log();
    EXPECT_TRUE(relay.WaitForLog("connect(s) over 8 pending per address")) << relay.Log();
  }
}

// A connect whose answer came but which gave way to connects forged in its address's
// name before its acknowledgement arrived, as on a link with a long round trip: its ENet
// counts it connected, and the relay has forgotten it. The relay tells it so when the
// acknowledgement comes, with the server-full reason a game shows, rather than leave it
// to find out from its time-out seconds later; the next connect gets in.
TEST(HostileDatagrams, AConnectThatGaveWayAfterItsAnswerIsToldSoWhenItAcknowledges) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  std::unique_ptr<orv::transport::EnetHost> game = orv::transport::EnetHost::Outgoing(1, 4096);
  ASSERT_TRUE(game);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = relay.GamePort();
  ASSERT_NE(enet_host_connect(game->get(), &address, 1, 0), nullptr);
  ENetEvent event;
  bool answered = false;
  for (int i = 0; i < 500 && !answered; ++i) {
    // ENet sends the acknowledgement of the answer only at its next service.
    answered = enet_host_service(game->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
  }
  ASSERT_TRUE(answered);
  {
    ConnectForger forger({"127.0.0.1"}, relay.GamePort(), 20000);
    ASSERT_TRUE(forger.Ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  bool told = false;
  for (int i = 0; i < 100 && !told; ++i) {
    told = enet_host_service(game->get(), &event, 10) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT;
  }
  ASSERT_TRUE(told) << "the connect was left to its time-out\n" << relay.Log();
  EXPECT_EQ(event.data, static_cast<uint32_t>(orv::wire::relay::reason::ServerFull));
  EXPECT_EQ(relay.Log().find("connected from 127.0.0.1"), std::string::npos) << relay.Log();
  ProtocolClient again;
  EXPECT_TRUE(again.ConnectAndAuthenticate(relay.GameEndpoint())) << relay.Log();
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
