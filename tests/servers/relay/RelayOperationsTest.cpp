// The relay as its operator sees it: the metrics after a known sequence of connections,
// rooms and events, readiness, the drain that SIGTERM starts, and JSON log lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "tests/servers/common/ScrapeSupport.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"
#include "testkit/ScratchFolder.h"

using orv::transport::ClientConnection;
using orv::wire::Value;
namespace op = orv::wire::relay::op;
namespace key = orv::wire::relay::key;
namespace rc = orv::wire::relay::rc;

namespace {

// Port 0 lets the system pick a free port, so tests running side by side do not collide; the port
// really bound is read back with relay.MetricsPort().
const std::vector<std::string> kMetrics = {"--metrics-bind", "127.0.0.1:0"};

std::vector<std::string> WithMetrics(std::vector<std::string> args) {
  args.insert(args.end(), kMetrics.begin(), kMetrics.end());
  return args;
}

// A room of two on relay, both players in it on the game server.
struct PlayingRoom {
  // Held by pointer so that Leave can end a connection by destroying its client while the
  // PlayingRoom itself lives on.
  std::unique_ptr<ProtocolClient> creator = std::make_unique<ProtocolClient>();
  std::unique_ptr<ProtocolClient> joiner = std::make_unique<ProtocolClient>();

  // The creator has to be in before the joiner asks, because a join needs a room that exists. Each
  // Reserve opens a master connection of its own, so one PlayingRoom accounts for two master
  // connections and two game connections in the metrics. The checks are EXPECTs since gtest's
  // fatal assertions cannot be used in a constructor; a failed entry is recorded and the test runs
  // on.
  explicit PlayingRoom(const RelayProcess& relay, const std::string& name = "Room0") {
    EXPECT_EQ(Enter(*creator, Reserve(relay.MasterPort(), op::CreateRoom, name), op::CreateRoom), rc::Ok);
    EXPECT_EQ(Enter(*joiner, Reserve(relay.MasterPort(), op::JoinRoom, name), op::JoinRoom), rc::Ok);
    // The result is dropped: if the notice never comes, this costs the time-out but does not fail
    // the test here.
    creator->WaitEvent(orv::wire::relay::event::PlayerJoined);
  }

  // The creator raises an event; whether the joiner got it.
  bool Crosses(int32_t value) {
    // Code 2 is the one the joiner waits for below. The value tells one raise from another, so a
    // leftover event from an earlier call would make this false instead of passing for the new
    // one.
    creator->SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(2)}, {key::Data, Value::Int32(value)}});
    const auto event = joiner->WaitEvent(2);
    return event && event->parameters.at(key::Data) == Value::Int32(value);
  }

  // Both players close their connections, as games do after the result.
  void Leave() {
    // After this both pointers are null, so Crosses must not be called again on this room.
    creator.reset();
    joiner.reset();
  }
};

// A scrape once sample has value, or the last one after the time-out: gauges follow the
// loop's round, counters the moment.
std::string ScrapeWhen(int port, const std::string& series, double value) {
  std::string scrape;
  // At most 200 tries with 25 ms between them, so about five seconds plus the scrapes themselves.
  // Running out is not reported here: the caller gets the last scrape, and its own check on the
  // series then fails with that text.
  for (int i = 0; i < 200; ++i) {
    scrape = GetFromOperator(port, "/metrics").body;
    if (Sample(scrape, series) == value) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return scrape;
}

// The series is the full name with its labels, spelled as in the scrape, because that string is
// what Sample is given.
struct Expected {
  const char* series;
  double value;
};

void ExpectSamples(const std::string& scrape, std::initializer_list<Expected> expected) {
  // EXPECT rather than ASSERT, so one run shows every series that is off and not just the first.
  for (const Expected& e : expected) EXPECT_EQ(Sample(scrape, e.series), e.value) << e.series << "\n" << scrape;
}

// The relay's master answer to a new room.
int16_t NewRoomAnswer(const RelayProcess& relay, const std::string& room) {
  return Reserve(relay.MasterPort(), op::CreateRoom, room).returnCode;
}

}  // namespace

// Each total below follows from the steps taken here, so adding a connection, room or event to
// this test means recounting the expected samples.
TEST(RelayOperations, CountersMoveByExactlyWhatHappened) {
  ScratchFolder dir("relay-metrics");
  RelayProcess relay(WithMetrics({"--rooms-per-connection", "1"}));
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const int port = relay.MetricsPort();
  ASSERT_GT(port, 0) << relay.Log();

  PlayingRoom room(relay);
  // Each event is awaited at the joiner before the next is raised, so all five have been forwarded
  // by the time the metrics are read.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(room.Crosses(i));
  // Refused events: a code the relay keeps for its own notices.
  room.creator->SendRequest(op::RaiseEvent,
                            {{key::EventCode, Value::Byte(orv::wire::relay::event::PlayerLeft)}, {key::Data, Value::Int32(0)}});
  EXPECT_EQ(room.creator->WaitResponse(op::RaiseEvent)->returnCode, rc::InvalidParameters);
  // A connection that opens a second room, over --rooms-per-connection.
  ProtocolClient greedy;
  // One connection has to ask for both rooms. Reserve would not do, as it connects anew for each
  // call and so would never exceed a limit of one room per connection.
  ASSERT_TRUE(greedy.ConnectAndAuthenticate(relay.MasterEndpoint()));
  for (const char* name : {"Room1", "Room2"}) {
    greedy.SendRequest(op::CreateRoom, RoomNameParameters(name));
    // Only the arrival of an answer matters here; that Room2 was refused, and for which limit, is
    // checked by the rooms_per_connection counter.
    ASSERT_TRUE(greedy.WaitResponse(op::CreateRoom));
  }

  // Called only to wait: the gauge falls to 1 when the two connections made by Reserve are gone
  // and greedy's is left. The samples are taken from the next scrape.
  ScrapeWhen(port, "orvessa_relay_connections{role=\"master\"}", 1);
  std::string scrape = ScrapeWhen(port, "orvessa_relay_rooms{role=\"master\",state=\"placed\"}", 2);
  // Master connections: two from Reserve plus greedy make 3 opened, and the two from Reserve have
  // left. Rooms: Room0 and Room1 are placed on the master, Room2 was refused, and only Room0 was
  // entered on the game server, hence 2 opened there against 1.
  ExpectSamples(scrape, {
                            {"orvessa_relay_connections_opened_total{role=\"master\"}", 3},
                            {"orvessa_relay_connections_opened_total{role=\"game\"}", 2},
                            {"orvessa_relay_connections_opened_total{role=\"name\"}", 0},
                            {"orvessa_relay_connections{role=\"game\"}", 2},
                            {"orvessa_relay_connections{role=\"master\"}", 1},
                            {"orvessa_relay_connections_closed_total{role=\"master\",cause=\"left\"}", 2},
                            {"orvessa_relay_events_forwarded_total", 5},
                            {"orvessa_relay_events_refused_total{reason=\"invalid_code\"}", 1},
                            {"orvessa_relay_events_refused_total{reason=\"rate_limited\"}", 0},
                            {"orvessa_relay_rooms_opened_total{role=\"master\"}", 2},
                            {"orvessa_relay_rooms_opened_total{role=\"game\"}", 1},
                            {"orvessa_relay_rooms_started_total", 1},
                            {"orvessa_relay_room_refusals_total{limit=\"rooms_per_connection\"}", 1},
                            {"orvessa_relay_room_refusals_total{limit=\"busy\"}", 0},
                            {"orvessa_relay_rooms{role=\"game\",state=\"playing\"}", 1},
                            {"orvessa_relay_rooms{role=\"master\",state=\"placed\"}", 2},
                            {"orvessa_relay_master_game_servers{state=\"taking_rooms\"}", 1},
                            {"orvessa_relay_draining", 0},
                            {"orvessa_relay_info{role=\"all\"}", 1},
                        });
  // These depend on the machine and the moment, so only their sign can be checked.
  for (const char* gauge : {"orvessa_relay_busy_ratio", "orvessa_relay_datagram_wait_p99_seconds"}) {
    EXPECT_GE(Sample(scrape, gauge), 0) << gauge;
  }
  std::string verdict;
  EXPECT_TRUE(PromtoolAccepts(dir.File("scrape.txt"), scrape, verdict)) << verdict << scrape;

  // The match ends: both players leave, and the room no longer counts as in play.
  room.Leave();
  scrape = ScrapeWhen(port, "orvessa_relay_rooms{role=\"game\",state=\"playing\"}", 0);
  ExpectSamples(scrape, {{"orvessa_relay_rooms{role=\"game\",state=\"playing\"}", 0},
                         {"orvessa_relay_connections_closed_total{role=\"game\",cause=\"left\"}", 2},
                         {"orvessa_relay_connections{role=\"game\"}", 0}});
}

TEST(RelayOperations, AMasterIsReadyOnlyWithALiveGameServer) {
  // Both processes are given this one file. It is declared before them, so it is destroyed after
  // them.
  KeyFile key("the key of this test's master and game server");
  RelayProcess master(WithMetrics({"--role", "master", "--key-file", key.path()}));
  ASSERT_TRUE(master.Started()) << master.Log();
  const int port = master.MetricsPort();
  ASSERT_GT(port, 0) << master.Log();
  const HttpAnswer alone = GetFromOperator(port, "/readyz");
  EXPECT_EQ(alone.status, 503);
  EXPECT_NE(alone.body.find("no live game server"), std::string::npos) << alone.body;
  EXPECT_EQ(GetFromOperator(port, "/healthz").status, 200) << "alive, only not ready";
  {
    RelayProcess game({"--role", "game", "--master", master.MasterEndpoint(), "--key-file", key.path()});
    ASSERT_TRUE(game.Started()) << game.Log();
    // The game server having started does not mean the master knows of it yet; asking /readyz
    // before this line is logged could still give 503.
    ASSERT_TRUE(master.WaitForLog("takes rooms")) << master.Log();
    EXPECT_EQ(GetFromOperator(port, "/readyz").status, 200);
    const std::string scrape = ScrapeWhen(port, "orvessa_relay_master_game_servers{state=\"taking_rooms\"}", 1);
    EXPECT_EQ(Sample(scrape, "orvessa_relay_master_game_servers{state=\"taking_rooms\"}"), 1) << scrape;
    EXPECT_EQ(Sample(scrape, "orvessa_relay_info{role=\"master\"}"), 1) << scrape;
    EXPECT_EQ(game.Stop(SIGINT), 0);
  }
  // The master learns of the departure on its own time, so the log line is awaited before
  // readiness is asked again.
  ASSERT_TRUE(master.WaitForLog("no new rooms go there")) << master.Log();
  EXPECT_EQ(GetFromOperator(port, "/readyz").status, 503) << "its only game server is gone";
}

TEST(RelayOperations, SigtermDrainsThePlayingRoomsAndRefusesNewOnes) {
  RelayProcess relay(kMetrics);
  ASSERT_TRUE(relay.Started()) << relay.Log();
  const int port = relay.MetricsPort();
  ASSERT_GT(port, 0) << relay.Log();
  EXPECT_EQ(GetFromOperator(port, "/readyz").status, 200);
  PlayingRoom room(relay);
  // A player waits alone in a room that never started: it holds up nothing.
  ProtocolClient waiting;
  ASSERT_EQ(Enter(waiting, Reserve(relay.MasterPort(), op::CreateRoom, "Room1"), op::CreateRoom), rc::Ok);

  ASSERT_TRUE(relay.Signal(SIGTERM));
  ASSERT_TRUE(relay.WaitForLog("draining")) << relay.Log();
  const HttpAnswer ready = GetFromOperator(port, "/readyz");
  EXPECT_EQ(ready.status, 503);
  EXPECT_NE(ready.body.find("draining"), std::string::npos) << ready.body;
  // This refusal and the join below are the two that the draining counter must show further down.
  EXPECT_EQ(NewRoomAnswer(relay, "Room2"), rc::ServerFull);
  EXPECT_EQ(Reserve(relay.MasterPort(), op::JoinRoom, "Room1").returnCode, rc::ServerFull)
      << "nobody new starts playing while the relay drains";
  EXPECT_TRUE(room.Crosses(1)) << "the room in play goes on";
  EXPECT_FALSE(relay.WaitExit(std::chrono::milliseconds(300))) << "it waits for the room in play";
  const std::string scrape = GetFromOperator(port, "/metrics").body;
  ExpectSamples(scrape, {{"orvessa_relay_draining", 1},
                         {"orvessa_relay_room_refusals_total{limit=\"draining\"}", 2}});

  // The match ends: its players leave, and the relay exits by itself.
  room.Leave();
  const std::optional<int> exit = relay.WaitExit(std::chrono::seconds(10));
  ASSERT_TRUE(exit) << "the relay did not exit once its room ended\n" << relay.Log();
  EXPECT_EQ(*exit, 0);
  // WaitClosed gives nothing on a time-out, which does not equal ByServer, so a client that was
  // never told fails here too.
  EXPECT_EQ(waiting.WaitClosed(), ClientConnection::CloseCause::ByServer) << "the waiting player is told";
  EXPECT_NE(relay.Log().find("stopped"), std::string::npos);
}

// However the drain ends early, the room in play is cut and its players are told.
TEST(RelayOperations, TheDrainEndsAtItsDeadlineOrASecondSignal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int secondSignal;  // 0: none
  };
  for (const Case& c : {Case{"a second SIGTERM", {}, SIGTERM}, Case{"SIGINT", {}, SIGINT},
                        Case{"the deadline", {"--drain-seconds", "1"}, 0}}) {
    SCOPED_TRACE(c.name);
    RelayProcess relay(c.args);
    ASSERT_TRUE(relay.Started()) << relay.Log();
    PlayingRoom room(relay);
    ASSERT_TRUE(relay.Signal(SIGTERM));
    ASSERT_TRUE(relay.WaitForLog("draining")) << relay.Log();
    if (c.secondSignal != 0) {
      // Shows that the first SIGTERM alone does not end the relay while a room plays, so the exit
      // below is due to the second signal. The deadline case skips this and simply waits out its
      // one second.
      EXPECT_FALSE(relay.WaitExit(std::chrono::milliseconds(200)));
      ASSERT_TRUE(relay.Signal(c.secondSignal));
    }
    const std::optional<int> exit = relay.WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(exit) << relay.Log();
    EXPECT_EQ(*exit, 0);
    EXPECT_EQ(room.joiner->WaitClosed(), ClientConnection::CloseCause::ByServer);
  }
}

TEST(RelayOperations, JsonLogLinesAreOneObjectEachWithTheirEvent) {
  RelayProcess relay({"--log-format", "json"});
  ASSERT_TRUE(relay.Started()) << relay.Log();
  {
    // The block's end destroys both clients, so the players have left before SIGTERM and no match
    // is in play for the drain to wait on.
    PlayingRoom room(relay, "Room \"0\" \xE2\x98\x83");  // a quote and a snowman in the room's name
  }
  // The log is read only after the relay has exited, so that its last lines, "stopped" among them,
  // are there.
  ASSERT_EQ(relay.Stop(SIGTERM), 0);
  std::istringstream lines(relay.Log());
  std::string line;
  std::vector<std::string> events;
  while (std::getline(lines, line)) {
    // With exceptions turned off a bad line yields a discarded value, which lets the assertion
    // print the line itself.
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
    for (const char* field : {"time", "level", "event", "message"}) EXPECT_TRUE(parsed.contains(field)) << line;
    events.push_back(parsed.value("event", ""));
    if (parsed.value("event", "") == "room_created") {
      // The quote must be escaped in the log for the line to parse, and the name must come back
      // byte for byte.
      EXPECT_EQ(parsed.value("room", ""), "Room \"0\" \xE2\x98\x83") << line;
      EXPECT_EQ(parsed.value("level", ""), "info");
    }
  }
  // Only presence is checked, not order. Finding room_created here also proves that the checks on
  // the room's name above really ran.
  for (const char* expected : {"listening", "connected", "room_created", "entered_room", "stopped"}) {
    EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end()) << expected << "\n" << relay.Log();
  }
}
