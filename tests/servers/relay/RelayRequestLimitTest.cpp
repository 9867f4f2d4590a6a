// A hostile client against the relay's request limits, room caps and idle-room closing,
// with an honest client beside it that must not notice.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/EnetHost.h"
#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

using orv::transport::ClientConnection;
using orv::wire::Message;
using orv::wire::Table;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

namespace {

int Count(const std::vector<Message>& answers, int16_t code) {
  int n = 0;
  for (const Message& m : answers) n += m.returnCode == code ? 1 : 0;
  return n;
}

// An honest player's walk on the master: its create is answered at once, and granted.
void ExpectHonestCreate(RelayProcess& relay, const std::string& room) {
  ProtocolClient honest;
  ASSERT_TRUE(honest.ConnectAndAuthenticate(relay.MasterEndpoint()));
  honest.SendRequest(op::CreateRoom, RoomNameParameters(room));
  const auto answer = honest.WaitResponse(op::CreateRoom);
  ASSERT_TRUE(answer) << relay.Log();
  EXPECT_EQ(answer->returnCode, rc::Ok) << answer->debugMessage;
}

}  // namespace

// One connection creating rooms in a loop as fast as it can: a handful are granted, the
// rest refused, the flood closed, and an honest player right after creates a room at once.
TEST(RelayRequestLimits, ARoomCreationLoopIsCappedAndClosedWhileAnHonestPlayerCreatesAtOnce) {
  // The loop's commands would otherwise close it before its requests are read.
  RelayProcess relay({"--commands-per-second", "100000"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient hostile;
  ASSERT_TRUE(hostile.ConnectAndAuthenticate(relay.MasterEndpoint()));
  for (int i = 0; i < 300; ++i) {
    hostile.SendRequest(op::CreateRoom, RoomNameParameters("Flood" + std::to_string(i)));
  }
  const std::vector<Message> answers = hostile.CollectResponses(op::CreateRoom, std::chrono::milliseconds(1500));
  EXPECT_EQ(Count(answers, rc::Ok), 4) << "rooms one connection may open";
  EXPECT_GE(Count(answers, rc::ServerFull), 1);
  EXPECT_EQ(Count(answers, rc::RateLimited), 1) << "one answer a second once over the request limit";
  EXPECT_TRUE(relay.WaitForLog("opened as many rooms as it may")) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("over the request limit")) << relay.Log();
  ExpectHonestCreate(relay, "Honest");

  // Kept up far beyond the limit, the loop is a flood and its connection is closed.
  for (int i = 0; i < 3000 && hostile.Connection().IsConnected(); ++i) {
    hostile.SendRequest(op::CreateRoom, RoomNameParameters("Again" + std::to_string(i)));
  }
  EXPECT_EQ(hostile.WaitClosed(), ClientConnection::CloseCause::Refused);
  EXPECT_TRUE(relay.WaitForLog("flooding with requests")) << relay.Log();
}

// Rooms are made only through the master, which counts each connection's creates, one
// answer at a time as well as in a burst. And every other request kind is limited too.
TEST(RelayRequestLimits, EveryRequestKindIsLimitedPerConnection) {
  RelayProcess relay({"--requests-per-second", "10"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient cycler;
  ASSERT_TRUE(cycler.ConnectAndAuthenticate(relay.MasterEndpoint()));
  std::vector<int16_t> creates;
  for (int i = 0; i < 6; ++i) {
    cycler.SendRequest(op::CreateRoom, RoomNameParameters("Cycle" + std::to_string(i)));
    creates.push_back(cycler.WaitResponse(op::CreateRoom)->returnCode);
  }
  EXPECT_EQ(creates, (std::vector<int16_t>{rc::Ok, rc::Ok, rc::Ok, rc::Ok, rc::ServerFull, rc::ServerFull}));

  struct Case {
    const char* name;
    uint16_t port;
    uint8_t operation;
  };
  for (const Case& c : {Case{"authenticate", relay.NamePort(), op::Authenticate},
                        Case{"join lobby", relay.MasterPort(), op::JoinLobby},
                        Case{"join room", relay.MasterPort(), op::JoinRoom},
                        Case{"leave", relay.GamePort(), op::Leave}}) {
    SCOPED_TRACE(c.name);
    ProtocolClient client;
    ASSERT_TRUE(client.ConnectAndAuthenticate(LoopbackEndpoint(c.port)));
    for (int i = 0; i < 60; ++i) client.SendRequest(c.operation, c.operation == op::Authenticate
                                                                     ? AuthenticateParameters("")
                                                                     : RoomNameParameters("Nowhere"));
    const std::vector<Message> answers = client.CollectResponses(c.operation, std::chrono::milliseconds(500));
    EXPECT_EQ(Count(answers, rc::RateLimited), 1);
    EXPECT_LT(answers.size(), 40u) << "requests over the burst are dropped";
  }
}

// Rooms made from one address are capped, so one machine with many connections cannot
// take every room; a room given up frees its place.
TEST(RelayRequestLimits, RoomsFromOneAddressAreCapped) {
  RelayProcess relay({"--rooms-per-address", "3"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  std::vector<Reservation> reservations;
  std::vector<int16_t> codes;
  for (int i = 0; i < 5; ++i) {
    reservations.push_back(Reserve(relay.MasterPort(), op::CreateRoom, "Room" + std::to_string(i)));
    codes.push_back(reservations.back().returnCode);
  }
  EXPECT_EQ(codes, (std::vector<int16_t>{rc::Ok, rc::Ok, rc::Ok, rc::ServerFull, rc::ServerFull}));
  EXPECT_TRUE(relay.WaitForLog("this address holds as many rooms as it may")) << relay.Log();
  ProtocolClient first;
  ASSERT_EQ(Enter(first, reservations[0], op::CreateRoom), rc::Ok);
  first.SendRequest(op::Leave);
  ASSERT_EQ(first.WaitResponse(op::Leave)->returnCode, rc::Ok);
  ASSERT_TRUE(relay.WaitForLog("room " + reservations[0].room + " removed")) << relay.Log();
  EXPECT_EQ(Reserve(relay.MasterPort(), op::CreateRoom, "Room4").returnCode, rc::Ok);
}

// A room whose players all went silent is closed; a room that plays on is left alone.
TEST(RelayRequestLimits, RoomsWhosePlayersWentIdleAreClosed) {
  RelayProcess relay({"--room-idle-seconds", "2"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient silentA, silentB, playing;
  const Reservation quiet = Reserve(relay.MasterPort(), op::CreateRoom, "Quiet");
  ASSERT_EQ(Enter(silentA, quiet, op::CreateRoom), rc::Ok);
  ASSERT_EQ(Enter(silentB, Reserve(relay.MasterPort(), op::JoinRoom, "Quiet"), op::JoinRoom), rc::Ok);
  const Reservation busy = Reserve(relay.MasterPort(), op::CreateRoom, "Busy");
  ASSERT_EQ(Enter(playing, busy, op::CreateRoom), rc::Ok);

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end &&
         relay.Log().find("room " + quiet.room + " removed") == std::string::npos) {
    playing.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, Value::Int32(1)}});
    silentA.CollectEvents(2, std::chrono::milliseconds(200));
    silentB.CollectEvents(2, std::chrono::milliseconds(200));
  }
  EXPECT_EQ(silentA.WaitClosed(), ClientConnection::CloseCause::ByServer);
  EXPECT_EQ(silentB.WaitClosed(), ClientConnection::CloseCause::ByServer);
  EXPECT_TRUE(relay.WaitForLog("idle in a room")) << relay.Log();
  EXPECT_TRUE(playing.Connection().IsConnected());
  EXPECT_EQ(relay.Log().find("room " + busy.room + " removed"), std::string::npos);
}

// Many connections from one address, each looping creates and joins: the rooms they hold
// stay within the address cap and the relay's memory within a few MiB of where it began.
// The state a flood can make is bounded by the connection and room limits: per connection
// its slot and a few hundred bytes, per room a few hundred bytes, so with the defaults
// (4 000 connections a role, 2 000 rooms) well under 16 MiB beyond ENet's own slots.
TEST(RelayRequestLimits, AFloodFromManyConnectionsLeavesMemoryBounded) {
  // The places held for one address are capped lower still; here the rooms are.
  RelayProcess relay({"--reservations-per-address", "1000000"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient probe;
  ASSERT_TRUE(probe.ConnectAndAuthenticate(relay.MasterEndpoint()));
  const long before = relay.ResidentKiB();
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<ProtocolClient>> flood;
  int granted = 0;
  for (int c = 0; c < 20; ++c) {
    flood.push_back(std::make_unique<ProtocolClient>());
    ProtocolClient& client = *flood.back();
    ASSERT_TRUE(client.ConnectAndAuthenticate(relay.MasterEndpoint()));
    for (int i = 0; i < 200; ++i) {
      client.SendRequest(i % 2 == 0 ? op::CreateRoom : op::JoinRoom,
                         RoomNameParameters("F" + std::to_string(c * 1000 + i)));
    }
    granted += Count(client.CollectResponses(op::CreateRoom, std::chrono::milliseconds(50)), rc::Ok);
  }
  for (auto& client : flood) granted += Count(client->CollectResponses(op::CreateRoom, std::chrono::milliseconds(50)), rc::Ok);
  EXPECT_LE(granted, 32) << "rooms per address";
  EXPECT_TRUE(relay.WaitForLog("this address holds as many rooms as it may")) << relay.Log();
  const long after = relay.ResidentKiB();
  EXPECT_LT(after - before, 8 * 1024) << "KiB grown under the flood";
}

// A player who stops reading (it acknowledges nothing from here on) while its room mate
// sends as fast as the limits allow: once more than the queue limit waits for it, the relay
// drops it, tells the room mate, and holds no more for it. Without the limit the relay would
// hold everything sent until ENet gave up on the silent one.
TEST(RelayRequestLimits, APlayerWhoStopsReadingIsDroppedAtTheQueueLimit) {
  RelayProcess relay({"--events-per-second", "4000", "--event-burst", "8000", "--max-queued-kib", "64"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient sender, deaf;
  ASSERT_EQ(Enter(sender, Reserve(relay.MasterPort(), op::CreateRoom, "Room0"), op::CreateRoom), rc::Ok);
  ASSERT_EQ(Enter(deaf, Reserve(relay.MasterPort(), op::JoinRoom, "Room0"), op::JoinRoom), rc::Ok);
  ASSERT_TRUE(sender.WaitEvent(orv::wire::relay::event::PlayerJoined));
  const long before = relay.ResidentKiB();
  ASSERT_GT(before, 0);

  // Events of 2 000 bytes meant for the deaf player, one between two services of the
  // sender's connection, until the room mate hears that it left: about a hundred on a quiet
  // machine, at most 12 MB. Bursts would pass what the relay takes from one connection in
  // a round when it is short of CPU, and the sender's resends would then slow it below what
  // fills the queue before ENet's own time-out.
  const Value payload = Value::String(std::string(2000, 'x'));
  bool told = false;
  for (int i = 0; i < 6000 && !told; ++i) {
    sender.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, payload}});
    told = !sender.CollectEvents(orv::wire::relay::event::PlayerLeft, std::chrono::milliseconds(1)).empty();
  }
  EXPECT_TRUE(told) << "the room mate heard that the deaf player left while it was still sending";
  EXPECT_TRUE(relay.WaitForLog("closed: not reading, over 64 KiB waiting")) << relay.Log();
  EXPECT_LT(relay.ResidentKiB() - before, 4 * 1024) << "KiB grown while the deaf player was sent to";
  EXPECT_TRUE(sender.Connection().IsConnected()) << "the one who reads stays";
}

// Connections from 127.0.0.2 asking the master for new rooms as fast as their request
// limits let them, each a room of its own, while an honest player from another address
// asks for one now and then: the server's new-room budget is shared between the two
// addresses, so the honest player's rooms are granted.
TEST(RelayRequestLimits, ARoomChurnFromOneAddressLeavesOthersTheirShareOfNewRooms) {
  RelayProcess relay({"--new-rooms-per-second", "30", "--rooms-per-connection", "1000000", "--rooms-per-address",
                      "1000000", "--max-rooms", "1000000", "--reservations-per-address", "1000000"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ASSERT_TRUE(orv::transport::EnsureEnetInitialised());
  ENetAddress own{};
  enet_address_set_host(&own, "127.0.0.2");
  ENetHost* churner = enet_host_create(&own, 4, 1, 0, 0);
  ASSERT_NE(churner, nullptr);
  ENetAddress master{};
  enet_address_set_host(&master, "127.0.0.1");
  master.port = relay.MasterPort();
  for (int i = 0; i < 4; ++i) enet_host_connect(churner, &master, 1, 0);
  int room = 0;
  auto churn = [&](std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    ENetEvent event;
    while (std::chrono::steady_clock::now() < end) {
      while (enet_host_service(churner, &event, 1) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type != ENET_EVENT_TYPE_CONNECT) continue;
        Message auth;
        auth.code = op::Authenticate;
        auth.parameters = AuthenticateParameters(orv::wire::relay::kApplicationId);
        orv::transport::SendMessage(event.peer, auth);
      }
      // Within the request limit of each connection, far over the server's new rooms.
      for (size_t i = 0; i < churner->peerCount; ++i) {
        if (churner->peers[i].state != ENET_PEER_STATE_CONNECTED) continue;
        Message create;
        create.code = op::CreateRoom;
        create.parameters = RoomNameParameters("Churn" + std::to_string(room++));
        orv::transport::SendMessage(&churner->peers[i], create);
      }
      enet_host_flush(churner);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  churn(std::chrono::milliseconds(1500));

  std::vector<int16_t> honest;
  for (int i = 0; i < 10; ++i) {
    ProtocolClient player;
    ASSERT_TRUE(player.ConnectAndAuthenticate(relay.MasterEndpoint()));
    player.SendRequest(op::CreateRoom, RoomNameParameters("Honest" + std::to_string(i)));
    const auto answer = player.WaitResponse(op::CreateRoom);
    ASSERT_TRUE(answer);
    honest.push_back(answer->returnCode);
    churn(std::chrono::milliseconds(200));
  }
  enet_host_destroy(churner);
  EXPECT_EQ(honest, std::vector<int16_t>(10, rc::Ok)) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("new rooms arriving faster than the server opens them")) << relay.Log();
}
