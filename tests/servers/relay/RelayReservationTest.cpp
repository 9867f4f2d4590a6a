// The master's places against clients that take them and never go to the game server.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "tests/servers/common/ScrapeSupport.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

using orv::wire::Message;
using orv::wire::MessageKind;
namespace op = orv::wire::relay::op;
namespace rc = orv::wire::relay::rc;
namespace event = orv::wire::relay::event;

namespace {

// Master connections from one address of their own (127.0.0.2 and so on), each asked in
// turn for one place; none ever goes to the game server.
class AddressClients {
 public:
  AddressClients(const char* host, uint16_t masterPort, size_t count) {
    ENetAddress own{};
    enet_address_set_host_ip(&own, host);
    host_ = enet_host_create(&own, count, 1, 0, 0);
    if (host_ == nullptr) return;
    ENetAddress master{};
    enet_address_set_host_ip(&master, "127.0.0.1");
    master.port = masterPort;
    for (size_t i = 0; i < count; ++i) peers_.push_back(enet_host_connect(host_, &master, 1, 0));
    for (ENetPeer* peer : peers_) {
      Message auth;
      auth.code = op::Authenticate;
      auth.parameters = AuthenticateParameters(orv::wire::relay::kApplicationId);
      if (!WaitConnected(peer) || !orv::transport::SendMessage(peer, auth) || !Answer(peer, op::Authenticate)) return;
    }
    ready_ = true;
  }
  ~AddressClients() {
    if (host_ != nullptr) enet_host_destroy(host_);
  }
  bool Ready() const { return ready_; }
  // The master's answer to connection i asking to join room; nothing when none came.
  std::optional<int16_t> Join(size_t i, const std::string& room) {
    Message join;
    join.code = op::JoinRoom;
    join.parameters = RoomNameParameters(room);
    if (!orv::transport::SendMessage(peers_[i], join)) return std::nullopt;
    return Answer(peers_[i], op::JoinRoom);
  }

 private:
  bool WaitConnected(ENetPeer* peer) {
    const auto deadline = std::chrono::steady_clock::now() + ProtocolClient::kTimeout;
    ENetEvent event;
    while (peer->state != ENET_PEER_STATE_CONNECTED && std::chrono::steady_clock::now() < deadline) {
      if (enet_host_service(host_, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
      }
    }
    return peer->state == ENET_PEER_STATE_CONNECTED;
  }
  std::optional<int16_t> Answer(ENetPeer* from, uint8_t operation) {
    const auto deadline = std::chrono::steady_clock::now() + ProtocolClient::kTimeout;
    ENetEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
      if (enet_host_service(host_, &event, 5) <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      Message message;
      const bool read = orv::wire::Decode(event.packet->data, event.packet->dataLength, message) ==
                        orv::wire::DecodeError::None;
      enet_packet_destroy(event.packet);
      if (read && event.peer == from && message.kind == MessageKind::Response && message.code == operation) {
        return message.returnCode;
      }
    }
    return std::nullopt;
  }

  ENetHost* host_ = nullptr;
  std::vector<ENetPeer*> peers_;
  bool ready_ = false;
};

// A player who created lobbyRoom on the master and waits in it on the game server.
std::unique_ptr<ProtocolClient> WaitingCreator(const RelayProcess& relay, const std::string& lobbyRoom) {
  const Reservation created = Reserve(relay.MasterPort(), op::CreateRoom, lobbyRoom);
  auto creator = std::make_unique<ProtocolClient>();
  if (created.returnCode != rc::Ok || Enter(*creator, created, op::CreateRoom) != rc::Ok) return nullptr;
  return creator;
}

}  // namespace

// One address spreading its squat over many master connections holds the capped number of
// places at once; the rooms it could not squat take players from another address at once.
TEST(RelayReservations, ASquatterOnManyConnectionsOfOneAddressHoldsOnlyItsShareOfPlaces) {
  RelayProcess relay({"--metrics-bind", "127.0.0.1:0"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  std::vector<std::unique_ptr<ProtocolClient>> creators;
  for (int i = 0; i < 10; ++i) {
    creators.push_back(WaitingCreator(relay, "Room" + std::to_string(i)));
    ASSERT_TRUE(creators.back()) << relay.Log();
  }
  AddressClients squatter("127.0.0.2", relay.MasterPort(), 10);
  ASSERT_TRUE(squatter.Ready());
  std::vector<int16_t> codes;
  for (size_t i = 0; i < 10; ++i) codes.push_back(squatter.Join(i, "Room" + std::to_string(i)).value_or(-100));
  std::vector<int16_t> expected(8, rc::Ok);
  expected.insert(expected.end(), 2, rc::ServerFull);
  EXPECT_EQ(codes, expected) << "the default: 8 places at once for one address";
  EXPECT_TRUE(relay.WaitForLog("this address holds as many places on their way to a game server as it may"))
      << relay.Log();
  const std::string scrape = GetFromOperator(relay.MetricsPort(), "/metrics").body;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_room_refusals_total{limit=\"places_per_address\"}"), 2) << scrape;
  EXPECT_EQ(Sample(scrape, "orvessa_relay_room_refusals_total{limit=\"joins_per_connection\"}"), 0) << scrape;

  for (int i : {8, 9}) {
    SCOPED_TRACE(i);
    const Reservation joined = Reserve(relay.MasterPort(), op::JoinRoom, "Room" + std::to_string(i));
    ASSERT_EQ(joined.returnCode, rc::Ok);
    ProtocolClient joiner;
    ASSERT_EQ(Enter(joiner, joined, op::JoinRoom), rc::Ok);
    const std::vector<Message> joinedEvents =
        creators[i]->CollectEvents(event::PlayerJoined, std::chrono::milliseconds(300));
    EXPECT_EQ(joinedEvents.size(), 2u) << "the creator heard of itself and of the joiner";
  }
}

// A player who took its ticket and left the master but never reached the game server holds
// its place for the transit a game needs, 3 s by default, and not the ticket's 15 s. Its
// ticket still opens the room on the game server, which judges it: by then the place went
// to another player, so it is told the room is full, and the room plays on.
TEST(RelayReservations, APlaceWhoseHolderNeverArrivesIsFreeAfterItsTransit) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const std::unique_ptr<ProtocolClient> creator = WaitingCreator(relay, "Room0");
  ASSERT_TRUE(creator) << relay.Log();
  const auto heldAt = std::chrono::steady_clock::now();
  const Reservation lost = Reserve(relay.MasterPort(), op::JoinRoom, "Room0");
  ASSERT_EQ(lost.returnCode, rc::Ok);
  EXPECT_EQ(Reserve(relay.MasterPort(), op::JoinRoom, "Room0").returnCode, rc::RoomFull) << "held in transit";

  Reservation joined;
  while (std::chrono::steady_clock::now() - heldAt < std::chrono::seconds(6)) {
    joined = Reserve(relay.MasterPort(), op::JoinRoom, "Room0");
    if (joined.returnCode != rc::RoomFull) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto freedAfter = std::chrono::steady_clock::now() - heldAt;
  ASSERT_EQ(joined.returnCode, rc::Ok) << relay.Log();
  EXPECT_GE(freedAfter, std::chrono::milliseconds(2900));
  EXPECT_LT(freedAfter, std::chrono::milliseconds(4500));
  ProtocolClient joiner;
  ASSERT_EQ(Enter(joiner, joined, op::JoinRoom), rc::Ok);

  ProtocolClient late;
  EXPECT_EQ(Enter(late, lost, op::JoinRoom), rc::RoomFull) << "the game server judges its own rooms";
  const orv::wire::Value data = orv::wire::Value::Dictionary({{1, orv::wire::Value::Int32(7)}});
  creator->SendRequest(op::RaiseEvent, {{orv::wire::relay::key::EventCode, orv::wire::Value::Byte(2)},
                                        {orv::wire::relay::key::Data, data}});
  const std::optional<Message> forwarded = joiner.WaitEvent(2);
  ASSERT_TRUE(forwarded) << "the room plays on";
  EXPECT_EQ(forwarded->parameters.at(orv::wire::relay::key::Data), data);
}

// A creator slower than the hold (a game on a bad link) finds, once in, that the master
// dropped its room meanwhile; the master takes it back when it hears of the arrival, so the
// next player walking to Room0 joins it rather than opening a room of its own.
TEST(RelayReservations, ACreatorSlowerThanItsHoldStillMeetsTheNextPlayer) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const Reservation created = Reserve(relay.MasterPort(), op::CreateRoom, "Room0");
  ASSERT_EQ(created.returnCode, rc::Ok);
  // Past the 3 s hold and the sweep that drops the room.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  ProtocolClient creator;
  ASSERT_EQ(Enter(creator, created, op::CreateRoom), rc::Ok);
  ASSERT_TRUE(creator.WaitEvent(event::PlayerJoined));

  const Reservation joined = Reserve(relay.MasterPort(), op::JoinRoom, "Room0");
  ASSERT_EQ(joined.returnCode, rc::Ok) << relay.Log();
  EXPECT_EQ(joined.room, created.room);
  ProtocolClient joiner;
  ASSERT_EQ(Enter(joiner, joined, op::JoinRoom), rc::Ok);
  EXPECT_TRUE(creator.WaitEvent(event::PlayerJoined)) << "the creator met the joiner";
}
