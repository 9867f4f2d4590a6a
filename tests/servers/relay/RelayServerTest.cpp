// The relay server as a real process on loopback, spoken to with the bare protocol.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "net/wire/ApplicationId.h"
#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/master/ReservationTicket.h"
#include "servers/relay/master/ServerMessages.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

using namespace orv::relay_server;

using orv::transport::ClientConnection;
using orv::wire::Table;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

namespace {

// Creates room on the master, then enters it on the game server as its creator; the
// room's name on the game server goes to gameRoom.
void EnterAsCreator(RelayProcess& relay, ProtocolClient& client, const std::string& room,
                    std::string* gameRoom = nullptr) {
  // The master is asked first because the reservation it returns is what the game server takes as
  // proof of a place; Enter presents it on the client's own connection. A failed ASSERT here
  // returns from this helper alone, so the calling test runs on and gameRoom keeps its old value.
  const Reservation reservation = Reserve(relay.MasterPort(), op::CreateRoom, room);
  ASSERT_EQ(reservation.returnCode, rc::Ok);
  ASSERT_EQ(Enter(client, reservation, op::CreateRoom), rc::Ok);
  if (gameRoom != nullptr) *gameRoom = reservation.room;
}

// Takes the same two steps as EnterAsCreator with the join operation. The room must already be
// reserved on the master, since joining an unknown name is answered with NoSuchRoom there.
void EnterAsJoiner(RelayProcess& relay, ProtocolClient& client, const std::string& room) {
  const Reservation reservation = Reserve(relay.MasterPort(), op::JoinRoom, room);
  ASSERT_EQ(reservation.returnCode, rc::Ok);
  ASSERT_EQ(Enter(client, reservation, op::JoinRoom), rc::Ok);
}

}  // namespace

TEST(RelayServer, NameServerSendsClientsToTheMaster) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient client;
  ASSERT_TRUE(client.Connect(relay.NameEndpoint()));
  client.SendRequest(op::Authenticate, AuthenticateParameters(orv::wire::relay::kApplicationId));
  const auto answer = client.WaitResponse(op::Authenticate);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->returnCode, rc::Ok);
  // The address in the answer is the whole point of the name server: a client starts out knowing
  // one endpoint and learns the master's from here.
  EXPECT_EQ(answer->parameters.at(key::Address).Text(), relay.MasterEndpoint());
}

TEST(RelayServer, AuthenticationChecksIdVersionAndRegion) {
  // Both options replace what the relay accepts, so "custom-id" must pass, "eu" is a served region
  // and "us" is not.
  RelayProcess relay({"--app-id", "custom-id", "--regions", "jp,eu"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  struct Case {
    Table parameters;
    int16_t expected;
  };
  // Each refused row breaks one thing and expects the code for just that. The fourth sends the id
  // as a number instead of text, which counts as malformed parameters and not as a wrong id. The
  // last row shows that the same id is accepted when the rest fits.
  const std::vector<Case> cases = {
      {AuthenticateParameters("7c0e6d2f-a41b-4c73-b0e5-3f98d16a2c40"), rc::WrongApplicationId},
      {AuthenticateParameters("custom-id", "2.0"), rc::WrongVersion},
      {AuthenticateParameters("custom-id", "1.0", "us"), rc::WrongRegion},
      {{{key::ApplicationId, Value::Int32(7)}}, rc::InvalidParameters},
      {AuthenticateParameters("custom-id", "1.0", "eu"), rc::Ok},
  };
  // The three roles must apply the same checks, so every row runs against every port: 3 ports
  // times 5 rows makes 15 connections. Each row gets a new client, so one refusal cannot colour
  // the next answer.
  for (uint16_t port : {relay.NamePort(), relay.MasterPort(), relay.GamePort()}) {
    for (const Case& c : cases) {
      ProtocolClient client;
      ASSERT_TRUE(client.Connect(LoopbackEndpoint(port)));
      client.SendRequest(op::Authenticate, c.parameters);
      const auto answer = client.WaitResponse(op::Authenticate);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->returnCode, c.expected) << "port " << port;
      // A refusal must carry an explanation and a success must carry none.
      EXPECT_EQ(answer->debugMessage.empty(), c.expected == rc::Ok);
    }
  }
  // The log reaches the test through a pipe: wait for it rather than read it at once.
  EXPECT_TRUE(relay.WaitForLog("authentication refused: application id not accepted"));
  // Searching for the first eight characters also catches a log line that shortens the id. The
  // wait above has already seen a refusal line arrive, so there is logged text to search.
  EXPECT_EQ(relay.Log().find("7c0e6d2f"), std::string::npos) << "ids presented must not be logged";
}

// Uses Connect instead of ConnectAndAuthenticate, so the join is the first request the master sees
// on this connection.
TEST(RelayServer, OperationsBeforeAuthenticationAreRefused) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient client;
  ASSERT_TRUE(client.Connect(relay.MasterEndpoint()));
  client.SendRequest(op::JoinRoom, RoomNameParameters("Room0"));
  EXPECT_EQ(client.WaitResponse(op::JoinRoom)->returnCode, rc::NotAllowedHere);
}

// Every port answers the operations of its own role only, whatever a client sends it; a
// player's copy of a game server's report gets no further than a refusal.
TEST(RelayServer, EachPortServesOnlyTheOperationsOfItsRole) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  enum class Port { Name, Master, Game };
  // All rows expect the same return code, so the debug text is what tells the reasons apart. They
  // also fix the order of the checks: an unauthenticated JoinRoom on the name server hears
  // "authenticate first", not that the operation is foreign to the role. RaiseEvent and Leave do
  // belong to the game server and fail there just because the player has no room yet.
  const struct Case {
    Port port;
    bool authenticated;
    uint8_t operation;
    const char* debug;
  } cases[] = {
      {Port::Name, false, op::JoinRoom, "authenticate first"},
      {Port::Name, true, op::JoinLobby, "the name server only authenticates"},
      {Port::Name, true, op::RaiseEvent, "the name server only authenticates"},
      {Port::Master, true, op::Leave, "operation not offered by the master"},
      {Port::Master, true, op::RaiseEvent, "operation not offered by the master"},
      {Port::Game, false, op::RaiseEvent, "authenticate first"},
      {Port::Game, true, op::JoinLobby, "operation not offered by the game server"},
      {Port::Game, true, op::RaiseEvent, "not in a room"},
      {Port::Game, true, op::Leave, "not in a room"},
      {Port::Game, true, to_master::ReportOperation, "operation not offered by the game server"},
  };
  for (const Case& c : cases) {
    // The rows name a role, and this turns it into the port that the running process has for it.
    const uint16_t port = c.port == Port::Name     ? relay.NamePort()
                          : c.port == Port::Master ? relay.MasterPort()
                                                   : relay.GamePort();
    ProtocolClient client;
    if (c.authenticated) {
      ASSERT_TRUE(client.ConnectAndAuthenticate(LoopbackEndpoint(port)));
    } else {
      ASSERT_TRUE(client.Connect(LoopbackEndpoint(port)));
    }
    // Every operation gets the same table, even RaiseEvent, which has no event code here. The
    // answer must still be NotAllowedHere, so role and state have to be checked before the
    // parameters.
    client.SendRequest(c.operation, {{key::RoomName, Value::String("Room0")}});
    const auto answer = client.WaitResponse(c.operation);
    ASSERT_TRUE(answer) << "port " << port << ", operation " << int(c.operation);
    EXPECT_EQ(answer->returnCode, rc::NotAllowedHere) << "port " << port << ", operation " << int(c.operation);
    EXPECT_EQ(answer->debugMessage, c.debug) << "port " << port << ", operation " << int(c.operation);
  }
}

TEST(RelayServer, MasterMatchmakingCodes) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient master;
  ASSERT_TRUE(master.ConnectAndAuthenticate(relay.MasterEndpoint()));
  master.SendRequest(op::JoinLobby, {{key::LobbyName, Value::String("")}});
  EXPECT_EQ(master.WaitResponse(op::JoinLobby)->returnCode, rc::Ok);

  // Three players' walks: each master connection is given one place, as a game's is.
  ProtocolClient second, third;
  for (ProtocolClient* other : {&second, &third}) ASSERT_TRUE(other->ConnectAndAuthenticate(relay.MasterEndpoint()));
  // The steps build on each other and must stay in this order. Room0 is unknown until master
  // creates it, a second creation then collides, the join by second takes the other of two places,
  // and third finds none left. A refusal does not use up a connection's one place: master creates
  // after NoSuchRoom, and second joins after RoomExists.
  const struct {
    ProtocolClient* player;
    uint8_t operation;
    int16_t expected;
  } steps[] = {
      {&master, op::JoinRoom, rc::NoSuchRoom}, {&master, op::CreateRoom, rc::Ok},
      {&second, op::CreateRoom, rc::RoomExists}, {&second, op::JoinRoom, rc::Ok},
      {&third, op::JoinRoom, rc::RoomFull},
  };
  for (const auto& step : steps) {
    step.player->SendRequest(step.operation, RoomNameParameters("Room0"));
    const auto answer = step.player->WaitResponse(step.operation);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->returnCode, step.expected) << int(step.operation);
    // A granted place sends the player on to the game server with three things: its address, the
    // room's name there, and a ticket. That name is not the "Room0" the player asked for but a
    // 32-character one.
    if (step.expected == rc::Ok) {
      EXPECT_EQ(answer->parameters.at(key::Address).Text(), relay.GameEndpoint());
      const std::string& gameRoom = answer->parameters.at(key::RoomName).Text();
      EXPECT_EQ(gameRoom.size(), 32u) << "a name nobody can guess: " << gameRoom;
      EXPECT_EQ(answer->parameters.at(key::Ticket).Type(), orv::wire::ValueType::String);
    }
  }
  // Each of these ends a line, or rewrites one, on some terminal or viewer.
  for (const std::string& bad :
       {std::string(65, 'x'), std::string("Room0\nforged log line"), std::string(), std::string("Room0\u0085forged"),
        std::string("Room0\u009B2Kforged"), std::string("Room0\u2028forged"), std::string("Room0\u2029forged"),
        std::string("Room0\xC0\x8A" "forged"), std::string("Room0\xFF" "forged")}) {
    // The bytes C0 8A are an overlong UTF-8 form of the newline, and FF cannot occur in UTF-8 at
    // all. Their literals are split before "forged" because the f is a hex digit and would
    // otherwise be read as part of the escape.
    master.SendRequest(op::JoinRoom, {{key::RoomName, Value::String(bad)}});
    EXPECT_EQ(master.WaitResponse(op::JoinRoom)->returnCode, rc::InvalidParameters) << bad;
  }
  // Every name with a control or separator character in it ends in this word, so a single search
  // finds any of them that was written to the log.
  EXPECT_EQ(relay.Log().find("forged"), std::string::npos);
}

TEST(RelayServer, RoomOfTwoJoinEventsForwardingAndLeave) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient creator, joiner;
  std::string gameRoom;
  EnterAsCreator(relay, creator, "Room0", &gameRoom);
  // The creator hears of its own arrival first. Taking that event off here makes the next
  // PlayerJoined it waits for the joiner's, with number 2.
  ASSERT_TRUE(creator.WaitEvent(orv::wire::relay::event::PlayerJoined));
  EnterAsJoiner(relay, joiner, "Room0");
  // Both hear of the joiner; the joiner hears only of itself.
  EXPECT_EQ(creator.WaitEvent(orv::wire::relay::event::PlayerJoined)->parameters.at(key::ActorNumber).Number(), 2);
  EXPECT_EQ(joiner.WaitEvent(orv::wire::relay::event::PlayerJoined)->parameters.at(key::ActorNumber).Number(), 2);

  // A nested value with two integer types, one of them negative, is compared as a whole below, so
  // the relay has to pass the sender's data on unchanged.
  const Value data = Value::Dictionary({{1, Value::Int32(240)}, {5, Value::Int16(-1)}});
  creator.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, data}});
  const auto forwarded = joiner.WaitEvent(2);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->parameters.at(key::Data), data);
  // The sender gave no actor number; the relay adds it, and the creator is player 1.
  EXPECT_EQ(forwarded->parameters.at(key::ActorNumber).Number(), 1);
  // That nothing arrives can only be shown by listening for a while, here 200 ms after the joiner
  // already has its copy.
  EXPECT_TRUE(creator.CollectEvents(2, std::chrono::milliseconds(200)).empty()) << "no echo to the sender";

  joiner.SendRequest(op::Leave);
  EXPECT_EQ(creator.WaitEvent(orv::wire::relay::event::PlayerLeft)->parameters.at(key::ActorNumber).Number(), 2);
  // The game server knows the room by the name the master made up, so the log is searched for
  // gameRoom and not for "Room0".
  EXPECT_TRUE(relay.WaitForLog("player 2 left " + gameRoom));
}

TEST(RelayServer, JoinerArrivingBeforeTheCreatorWaitsForIt) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const Reservation created = Reserve(relay.MasterPort(), op::CreateRoom, "Room0");
  ASSERT_EQ(created.returnCode, rc::Ok);
  // The master grants the join as soon as the room is reserved, although its creator has not
  // reached the game server yet. That is what makes the early arrival possible.
  const Reservation joined = Reserve(relay.MasterPort(), op::JoinRoom, "Room0");
  ASSERT_EQ(joined.returnCode, rc::Ok);

  ProtocolClient joiner, creator;
  ASSERT_TRUE(joiner.ConnectAndAuthenticate(relay.GameEndpoint()));
  // The request is sent directly because Enter returns the answer's code and so would wait for an
  // answer that cannot come before the creator does.
  joiner.SendRequest(op::JoinRoom, EntryParameters(joined));
  // Fixes the order of arrival. Without this wait the creator's request could overtake the
  // joiner's on its separate connection, and the waiting would go untested.
  ASSERT_TRUE(relay.WaitForLog("waits for the creator of " + created.room));
  ASSERT_EQ(Enter(creator, created, op::CreateRoom), rc::Ok);
  ASSERT_EQ(joiner.WaitResponse(op::JoinRoom)->returnCode, rc::Ok);
  // The same counts as when the creator comes first: two events for it, one for the joiner.
  EXPECT_EQ(creator.CollectEvents(orv::wire::relay::event::PlayerJoined, std::chrono::milliseconds(300)).size(), 2u);
  EXPECT_EQ(joiner.CollectEvents(orv::wire::relay::event::PlayerJoined, std::chrono::milliseconds(50)).size(), 1u);
}

TEST(RelayServer, MalformedAndOversizeMessagesCloseOnlyTheirSender) {
  // Sets the limit well below the 3000-byte message in the list, so that one is refused for its
  // size.
  RelayProcess relay({"--max-message", "1024"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const std::vector<std::vector<uint8_t>> hostile = {
      {},
      {1, 1, 230},
      {9, 1, 230, 0},
      {1, 1, 230, 1, 1, 4, 0xFF, 0xFF},
      {1, 3, 2, 0},                         // an event where a request belongs
      std::vector<uint8_t>(3000, 0x01),     // over the message limit
  };
  // Each message needs a connection of its own, because the relay is expected to close it.
  // Authenticating first ensures that the closing is due to the bytes and not to a missing login.
  for (const auto& bytes : hostile) {
    ProtocolClient client;
    ASSERT_TRUE(client.ConnectAndAuthenticate(relay.GameEndpoint()));
    ASSERT_TRUE(client.SendRaw(bytes));
    EXPECT_EQ(client.WaitClosed(), ClientConnection::CloseCause::Refused) << bytes.size() << " bytes";
  }
  // The other half of the test: the process outlives all six messages and still serves a new
  // client.
  EXPECT_TRUE(relay.Running());
  ProtocolClient healthy;
  EXPECT_TRUE(healthy.ConnectAndAuthenticate(relay.NameEndpoint()));
  EXPECT_TRUE(relay.WaitForLog("malformed datagram (packet over the size limit, 3000 bytes)"));
}

namespace {

// The length of a string payload that makes an event, as the relay forwards it with the
// sender's actor number, exactly forwardedBytes long.
size_t PayloadForForwardedSize(size_t forwardedBytes) {
  // Encodes the event with an empty payload and takes the rest of the wanted size as payload: if
  // the empty event took 20 bytes, 64 wanted would give 44. This needs each payload character to
  // add exactly one byte. forwardedBytes must not be below the empty event's size, or the unsigned
  // subtraction wraps around.
  orv::wire::Message event;
  event.kind = orv::wire::MessageKind::Event;
  event.code = 2;
  event.parameters = {{key::Data, Value::String("")}, {key::ActorNumber, Value::Int32(1)}};
  std::vector<uint8_t> bytes;
  orv::wire::Encode(event, bytes);
  return forwardedBytes - bytes.size();
}

}  // namespace

// A hostile player raises what the other player's game would refuse: the relay's own notice
// codes (on which the game leaves the room), or an event whose forwarded form, a few bytes
// longer than the request, passes the limit every game holds to (on which the game closes
// the connection as malformed). The relay refuses each to its sender and the other player
// stays connected, also when the relay itself accepts larger messages.
TEST(RelayServer, EventsAReceiverWouldRefuseAreRefusedToTheirSender) {
  struct Case {
    const char* name;
    std::vector<std::string> relayArgs;
    uint8_t code;
    size_t forwardedBytes;
    const char* refusal;  // the logged reason; nullptr when the event is forwarded
  };
  // The first two rows sit on either side of this limit. The rows with --max-message 8192 keep the
  // same boundary, since what a receiving game accepts does not grow with the relay's own setting.
  const size_t limit = orv::wire::relay::kMaxMessageBytes;
  const std::vector<Case> cases = {
      {"largest event forwarded", {}, 2, limit, nullptr},
      {"one byte over once forwarded", {}, 2, limit + 1, "event too large to forward"},
      {"player-joined notice", {}, orv::wire::relay::event::PlayerJoined, 64, "event code reserved"},
      {"player-left notice", {}, orv::wire::relay::event::PlayerLeft, 64, "event code reserved"},
      {"larger relay limit, largest event", {"--max-message", "8192"}, 2, limit, nullptr},
      {"larger relay limit, larger event", {"--max-message", "8192"}, 2, 6000, "event too large to forward"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts its own relay because the arguments differ, and so each has a fresh Room0
    // whose creator is player 1, the number the size calculation assumes.
    RelayProcess relay(c.relayArgs);
    ASSERT_TRUE(relay.Started()) << relay.Log();
    ProtocolClient hostile(16384), victim;
    EnterAsCreator(relay, hostile, "Room0");
    EnterAsJoiner(relay, victim, "Room0");
    // Empties the victim's queue of the genuine join notice. In the player-joined row the check
    // for c.code further down would otherwise find it and take it for the refused event.
    victim.CollectEvents(orv::wire::relay::event::PlayerJoined, std::chrono::milliseconds(100));

    const std::string payload(PayloadForForwardedSize(c.forwardedBytes), 'x');
    hostile.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(c.code)}, {key::Data, Value::String(payload)}});
    if (c.refusal == nullptr) {
      const auto forwarded = victim.WaitEvent(c.code);
      ASSERT_TRUE(forwarded) << "the event did not arrive whole";
      EXPECT_EQ(forwarded->parameters.at(key::Data).Text().size(), payload.size());
      continue;
    }
    const auto answer = hostile.WaitResponse(op::RaiseEvent);
    ASSERT_TRUE(answer) << "the sender was not told";
    EXPECT_EQ(answer->returnCode, rc::InvalidParameters);
    EXPECT_TRUE(relay.WaitForLog(std::string("event refused: ") + c.refusal)) << relay.Log();
    // Events travel in order, so once the next one is in, the refused one would have been too.
    hostile.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, Value::Int32(7)}});
    const auto next = victim.WaitEvent(2);
    ASSERT_TRUE(next) << "the other player lost its connection";
    EXPECT_EQ(next->parameters.at(key::Data), Value::Int32(7)) << "the refused event was forwarded";
    EXPECT_TRUE(victim.CollectEvents(c.code, std::chrono::milliseconds(20)).empty()) << "the refused event was forwarded";
    EXPECT_TRUE(victim.Connection().IsConnected());
  }
}

TEST(RelayServer, EventsOverTheRateLimitAreDroppedWithAnAnswer) {
  // A full burst lets 20 events pass at once, and 50 per second adds one every 20 ms. The 100
  // events sent in a row therefore exceed the allowance, yet at least 20 must arrive.
  RelayProcess relay({"--events-per-second", "50", "--event-burst", "20"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient creator, joiner;
  EnterAsCreator(relay, creator, "Room0");
  EnterAsJoiner(relay, joiner, "Room0");
  for (int i = 0; i < 100; ++i) {
    creator.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, Value::Int32(i)}});
  }
  EXPECT_EQ(creator.WaitResponse(op::RaiseEvent)->returnCode, rc::RateLimited);
  const auto received = joiner.CollectEvents(2, std::chrono::milliseconds(500));
  EXPECT_GE(received.size(), 20u);
  EXPECT_LT(received.size(), 100u);
  // Each event carries its sending index, so event i must hold i; a lost or swapped event among
  // those received breaks the match.
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].parameters.at(key::Data).Number(), static_cast<int>(i)) << "the first ones pass, in order";
  }
}

TEST(RelayServer, APlayerFloodingFarAboveTheLimitIsClosed) {
  // With a burst of 5, the 200 events below are 40 times the allowance. This is meant to go past
  // mere dropping, to the point where the relay closes the connection.
  RelayProcess relay({"--events-per-second", "5", "--event-burst", "5"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient creator, joiner;
  EnterAsCreator(relay, creator, "Room0");
  EnterAsJoiner(relay, joiner, "Room0");
  for (int i = 0; i < 200; ++i) {
    creator.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, Value::Int32(i)}});
  }
  EXPECT_EQ(creator.WaitClosed(), ClientConnection::CloseCause::Refused);
  EXPECT_TRUE(joiner.WaitEvent(orv::wire::relay::event::PlayerLeft)) << "the one who stays hears that the flooder left";
}

TEST(RelayServer, ConnectionsBeyondTheLimitAreToldTheServerIsFull) {
  RelayProcess relay({"--max-peers", "1"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient first, second;
  ASSERT_TRUE(first.Connect(relay.NameEndpoint()));
  // The result of Connect is not checked, because what counts is the reason given for the closing.
  // The first client stays in scope and so keeps the single slot taken.
  second.Connect(relay.NameEndpoint());
  EXPECT_EQ(second.WaitClosed(), ClientConnection::CloseCause::ServerFull);
}

TEST(RelayServer, RoomLimitIsAnExplicitError) {
  RelayProcess relay({"--max-rooms", "1"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  ProtocolClient master;
  ASSERT_TRUE(master.ConnectAndAuthenticate(relay.MasterEndpoint()));
  master.SendRequest(op::CreateRoom, RoomNameParameters("Room0"));
  EXPECT_EQ(master.WaitResponse(op::CreateRoom)->returnCode, rc::Ok);
  // The new name rules out RoomExists, so the refusal has to come from the limit of one room.
  master.SendRequest(op::CreateRoom, RoomNameParameters("Room1"));
  EXPECT_EQ(master.WaitResponse(op::CreateRoom)->returnCode, rc::ServerFull);
}

TEST(RelayServer, StopsCleanlyOnSignalsAndTellsClients) {
  for (int signal : {SIGINT, SIGTERM}) {
    RelayProcess relay;
    ASSERT_TRUE(relay.Started()) << relay.Log();
    ProtocolClient client;
    ASSERT_TRUE(client.ConnectAndAuthenticate(relay.MasterEndpoint()));
    // Stop gives the exit code, and 0 means the signal led to an orderly end. The client must then
    // see ByServer, which shows it was told of the closing and did not just lose contact.
    EXPECT_EQ(relay.Stop(signal), 0);
    EXPECT_EQ(client.WaitClosed(), ClientConnection::CloseCause::ByServer);
    EXPECT_NE(relay.Log().find("stopped"), std::string::npos);
  }
}

TEST(RelayServer, CommandLine) {
  std::string output;
  EXPECT_EQ(RunRelayToExit({"--help"}, output), 0);
  EXPECT_NE(output.find("Usage: orvessa-relay"), std::string::npos);
  // Only the first row spells out its type, because a range-for over braces takes the element type
  // from it. The rows cover a port above 65535, an unknown option, an option without its value and
  // a stray word; each must end with exit code 2.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--name-port", "70000"}, {"--frobnicate", "1"}, {"--max-peers"}, {"stray"}}) {
    output.clear();
    EXPECT_EQ(RunRelayToExit(bad, output), 2) << bad[0];
    EXPECT_NE(output.find("orvessa-relay: "), std::string::npos);
  }
}

namespace {

// Splits at every dot and keeps empty fields, so n dots give n + 1 fields: "t1.j.ab" becomes "t1",
// "j" and "ab". A text without dots comes back as one field.
std::vector<std::string> TicketFields(const std::string& ticket) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t dot = ticket.find('.'); dot != std::string::npos; dot = ticket.find('.', start)) {
    fields.push_back(ticket.substr(start, dot - start));
    start = dot + 1;
  }
  // The text after the last dot has no dot behind it to end it, so the loop leaves it for this
  // line.
  fields.push_back(ticket.substr(start));
  return fields;
}

// Whole seconds from the system clock, not a steady one, because the relay is another process and
// has to compare the expiry times made from this with its own clock.
int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// A thief who knows a room's name tries to take a place the master reserved for someone else:
// without a ticket, with a made-up or altered one, with a ticket of its own for another room
// or operation, with one that ran out or was made for another game server or under another
// key, and with the real player's ticket once it has been used. Each is refused, and the
// real players still get in.
TEST(RelayServer, OnlyTheMastersTicketLetsAPlayerIntoARoom) {
  // The test knows the relay's key and can therefore sign tickets that differ from a real one in a
  // chosen detail. This variable hides the namespace alias of the same name, but key::Ticket below
  // still works, as a name before :: is looked up among namespaces and types only.
  const std::string key = "a key the master and its game servers share";
  KeyFile keyFile(key);
  RelayProcess relay({"--key-file", keyFile.path()});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const Reservation created = Reserve(relay.MasterPort(), op::CreateRoom, "Room0");
  const Reservation joined = Reserve(relay.MasterPort(), op::JoinRoom, "Room0");
  const Reservation elsewhere = Reserve(relay.MasterPort(), op::CreateRoom, "Room1");
  ASSERT_EQ(created.returnCode, rc::Ok);
  ASSERT_EQ(joined.returnCode, rc::Ok);
  ASSERT_EQ(elsewhere.returnCode, rc::Ok);
  const std::vector<std::string> fields = TicketFields(joined.ticket);
  ASSERT_EQ(fields.size(), 8u) << joined.ticket;
  // The fourth field is the game server's id. It is read from a real ticket so that the tickets
  // signed here name the right server and fail for the intended reason alone.
  const std::string serverId = fields[3];
  std::string altered = joined.ticket;
  // Changes the last character, which belongs to the signature, and picks the replacement so that
  // it differs whatever was there.
  altered.back() = altered.back() == '0' ? '1' : '0';
  // Signs a join ticket for the room that joined was reserved in. The caller varies server, expiry
  // and key, and each use below gets exactly one of them wrong.
  auto signedTicket = [&](const std::string& server, int64_t expiresAt, const std::string& withKey) {
    return IssueTicket({.operation = op::JoinRoom, .room = joined.room, .server = server, .player = "0123abcd",
                        .maxPlayers = 2, .expiresAt = expiresAt},
                       withKey);
  };

  struct Case {
    const char* name;
    uint8_t operation;
    std::string room;
    std::string ticket;
    const char* logged;
  };
  // Every row ends in TicketRefused, so the logged reason shows which check refused it. Tickets
  // meant to be in date expire 60 seconds ahead, which leaves time for the rows before them.
  const std::vector<Case> cases = {
      {"no ticket, join", op::JoinRoom, joined.room, "", "no reservation ticket"},
      {"no ticket, create", op::CreateRoom, created.room, "", "no reservation ticket"},
      {"made up", op::JoinRoom, joined.room, "t1.j." + joined.room + ".00.11.2.99999999999.ab", "not signed by the master"},
      {"altered signature", op::JoinRoom, joined.room, altered, "not signed by the master"},
      {"own ticket, other room", op::JoinRoom, joined.room, elsewhere.ticket, "for another room"},
      {"join ticket to create", op::CreateRoom, joined.room, joined.ticket, "for another operation"},
      {"create ticket to join", op::JoinRoom, created.room, created.ticket, "for another operation"},
      {"ran out", op::JoinRoom, joined.room, signedTicket(serverId, UnixNow() - 1, key), "expired"},
      {"other game server", op::JoinRoom, joined.room, signedTicket("ffff", UnixNow() + 60, key), "another game server"},
      {"other key", op::JoinRoom, joined.room, signedTicket(serverId, UnixNow() + 60, "some other key 0123456789"),
       "not signed by the master"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolClient thief;
    ASSERT_TRUE(thief.ConnectAndAuthenticate(relay.GameEndpoint()));
    Table parameters = RoomNameParameters(c.room);
    // A row without a ticket leaves the parameter out altogether instead of sending an empty
    // string.
    if (!c.ticket.empty()) parameters[key::Ticket] = Value::String(c.ticket);
    thief.SendRequest(c.operation, parameters);
    const auto answer = thief.WaitResponse(c.operation);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->returnCode, rc::TicketRefused);
    EXPECT_TRUE(relay.WaitForLog(c.logged)) << relay.Log();
  }

  ProtocolClient creator, joiner, replayer;
  // Both genuine tickets were already presented above for the wrong operation. That they still
  // work shows a refused attempt does not use a ticket up; only the successful entry does, as the
  // replayer then finds.
  EXPECT_EQ(Enter(creator, created, op::CreateRoom), rc::Ok);
  EXPECT_EQ(Enter(joiner, joined, op::JoinRoom), rc::Ok);
  EXPECT_EQ(Enter(replayer, joined, op::JoinRoom), rc::TicketRefused) << "a ticket lets in one player";
  EXPECT_TRUE(relay.WaitForLog("reservation ticket already used"));
  EXPECT_EQ(relay.Log().find(key), std::string::npos) << "the key must never reach the log";
}

// A process running one role must know where its master is and, for the master and game
// servers, hold the shared key: without them it stops at once and says what is missing.
TEST(RelayServer, ARoleMissingItsMasterOrKeyDoesNotStart) {
  // Nine characters, below the 16-byte minimum that the message in the table names.
  KeyFile shortKey("too short");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* said;
  };
  // The first row lacks both the master and a readable key and must complain about the master.
  // Exit code 1 stands for a role that cannot start with what it was given, while an unknown role
  // name is a command line error and ends with 2.
  const std::vector<Case> cases = {
      {{"--role", "game", "--key-file", "/nonexistent/key"}, 1, "--role game needs --master HOST:PORT"},
      {{"--role", "name"}, 1, "--role name needs --master HOST:PORT"},
      {{"--role", "master", "--key-file", "/nonexistent/key"}, 1, "the key file /nonexistent/key cannot be read"},
      {{"--role", "master", "--key-file", shortKey.path()}, 1, "holds a key shorter than 16 bytes"},
      {{"--role", "relay"}, 2, "name, master or game"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(RunRelayToExit(c.args, output), c.exitCode) << c.args[1];
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
  }
}
