// Players on a slow mobile link lose a datagram now and then. ENet's handshake recovers
// from that by resending, and the relay's checks of handshakes (the cookie a connect must
// echo, no more bytes to a connecting address than came from it, a pending connect's
// time-out) must let every resend ENet makes count, so that such a player gets in
// wherever ENet alone would have let it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/ClientConnection.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/LossyLink.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

using orv::transport::ClientConnection;
using Clock = std::chrono::steady_clock;

// A game connecting and authenticating as the game does, stepped without blocking.
class Player {
 public:
  explicit Player(const std::string& address) : connection_(orv::wire::relay::kMaxMessageBytes) {
    connection_.Connect(address);
    Step();
  }
  void Step() {
    ClientConnection::Event event;
    while (!done_ && connection_.Poll(event)) {
      if (event.type == ClientConnection::EventType::Connected) {
        orv::wire::Message hello;
        hello.kind = orv::wire::MessageKind::Request;
        hello.code = orv::wire::relay::op::Authenticate;
        hello.parameters = AuthenticateParameters(orv::wire::relay::kApplicationId);
        connection_.Send(hello, true);
      } else if (event.type == ClientConnection::EventType::Closed) {
        done_ = true;
      } else if (event.message.kind == orv::wire::MessageKind::Response &&
                 event.message.code == orv::wire::relay::op::Authenticate) {
        done_ = true;
        authenticated_ = event.message.returnCode == orv::wire::relay::rc::Ok;
      }
    }
  }
  bool Done() const { return done_; }
  bool Authenticated() const { return authenticated_; }

 private:
  ClientConnection connection_;
  bool done_ = false;
  bool authenticated_ = false;
};

// Each player's datagrams that the link loses, by their number on its way to the relay
// and on its way back (the handshake's are the first of each), and all it sends after its
// connect until some time after that. The losses stay within what ENet's own resends
// (after 0.5, 1.5 and 3.5 s) recover before the game's connect gives up at 5 s on a
// 300 ms round trip.
struct Losses {
  const char* label;
  std::set<size_t> toRelay;
  std::set<size_t> fromRelay;
  int64_t sendsLostUntilMs = 0;
};

}  // namespace

// Players on a link of 150 ms each way, each of whom loses some of its handshake, and
// more that lose a tenth of everything (drawn from a fixed seed), all connect at once
// from addresses of their own, and each must be authenticated on the relay's master port.
TEST(SlowLinkHandshakes, PlayersLosingDatagramsOfTheirHandshakeGetInAsENetWouldLetThem) {
  const std::vector<Losses> handshakeLosses = {
      {"nothing lost", {}, {}},
      {"the connect lost", {0}, {}},
      {"the answer lost", {}, {0}},
      {"the answer's acknowledgement lost", {1}, {}},
      {"the answer lost twice", {}, {0, 1}},
      {"the answer lost three times", {}, {0, 1, 2}},
      {"the connect and then the answer lost", {0}, {0}},
      {"the answer and then its acknowledgement lost", {2}, {0}},
      {"all it sends after its connect lost for 1.5 s", {}, {}, 1500},
  };
  constexpr size_t kTenthLosers = 8;
  constexpr uint64_t kSeed = 20270103;
  const LossyLink::LossRule tenth = LossyLink::Seeded(kSeed, 10);
  const LossyLink::LossRule lost = [&](const LossyLink::Datagram& d) {
    if (d.flow >= handshakeLosses.size()) return tenth(d);
    const Losses& losses = handshakeLosses[d.flow];
    if (d.toRelay && d.index > 0 && d.sinceFirstMs < losses.sendsLostUntilMs) return true;
    return (d.toRelay ? losses.toRelay : losses.fromRelay).count(d.index) != 0;
  };

  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  LossyLink link({relay.MasterPort()}, 150, lost, true);
  const std::string address = LoopbackEndpoint(link.PortFor(relay.MasterPort()));
  std::vector<std::unique_ptr<Player>> players;
  // One after the other, so that the link numbers them in this order.
  for (size_t i = 0; i < handshakeLosses.size() + kTenthLosers; ++i) {
    players.push_back(std::make_unique<Player>(address));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The game gives up on a connect after 5 s and on an answer after 10.
  const auto deadline = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < deadline &&
         !std::all_of(players.begin(), players.end(), [](const auto& p) { return p->Done(); })) {
    for (auto& player : players) player->Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string failed;
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i]->Authenticated()) continue;
    failed += i < handshakeLosses.size() ? std::string(handshakeLosses[i].label)
                                          : "a tenth lost, player " + std::to_string(i - handshakeLosses.size());
    failed += "; ";
  }
  EXPECT_EQ(failed, "") << relay.Log();
}
