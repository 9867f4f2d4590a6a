// Two headless games meeting through a real relay from the lobby's "オンライン対戦".
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "net/wire/RelayProtocol.h"
#include "testkit/GameProcess.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

// The lobby's buttons, clicked in their middle.
const std::vector<std::string> kClickOnline = {"S_ConnectEntry+20 move 484 154", "S_ConnectEntry+20 down",
                                               "S_ConnectEntry+21 up"};

// The press falls on the frame given and the release one frame later. ClickAt(120, 514, 384) gives
// "S_ConnectEntry+120 move 514 384", "S_ConnectEntry+120 down" and "S_ConnectEntry+121 up".
std::vector<std::string> ClickAt(int frame, int x, int y) {
  const std::string at = "S_ConnectEntry+" + std::to_string(frame);
  return {at + " move " + std::to_string(x) + " " + std::to_string(y), at + " down",
          "S_ConnectEntry+" + std::to_string(frame + 1) + " up"};
}

// The game starts in the lobby, the scene the click lines are keyed to. Its run is bounded by
// frames, so a test must give enough of them for every state it expects to see.
std::vector<std::string> GameArgs(const std::string& relay, int frames) {
  return {"--realtime", "--start-scene", "lobby", "--frames", std::to_string(frames), "--relay", relay};
}

// The lobby states a game went through, each once, in order.
std::vector<int> LobbyStates(const std::vector<nlohmann::json>& trace) {
  std::vector<int> states;
  for (const auto& frame : trace) {
    if (frame.value("scene", "") != "S_ConnectEntry" || !frame["fields"].contains("LobbyState")) continue;
    const int state = frame["fields"]["LobbyState"];
    // Only a repeat of the last state is dropped, so a state that comes back later is listed
    // again: 0 0 6 7 7 0 gives 0 6 7 0. The cancel test relies on this.
    if (states.empty() || states.back() != state) states.push_back(state);
  }
  return states;
}

// Gives the value on the scene's last frame. The result is -1 when the scene never appears and
// also when its last frame has no LinkState, even if earlier frames had one.
int LastLinkState(const std::vector<nlohmann::json>& trace, const std::string& scene) {
  int link = -1;
  for (const auto& frame : trace) {
    if (frame.value("scene", "") == scene) link = frame.value("LinkState", -1);
  }
  return link;
}

// Compared with the LobbyState numbers in the trace, so they have to stay equal to the game's own
// values.
constexpr int kMenu = 0, kFailed = 4, kConnecting = 6, kWaiting = 7, kStarting = 8;

// A game clicks the online choice against the name server at nameEndpoint and runs for
// frames; the attempt ends with one error box carrying code, then the not-found screen,
// never a wait on the connecting screen.
void ExpectTheBoxAndTheNotFoundScreen(const std::string& nameEndpoint, const std::string& name, int code,
                                      int frames = 240) {
  GameProcess game(name);
  // A failed ASSERT in this helper returns from the helper only; the calling test goes on with its
  // next line.
  ASSERT_TRUE(game.Start(ORVESSA_GAME_BINARY, ScriptText(kClickOnline), GameArgs(nameEndpoint, frames)));
  ASSERT_EQ(game.Wait(std::chrono::seconds(120)), 0) << game.ErrorOutput();
  const auto trace = game.Trace();
  // The whole list is compared, so a game that reached the waiting state before failing would give
  // 0 6 7 4 and not pass.
  EXPECT_EQ(LobbyStates(trace), (std::vector<int>{kMenu, kConnecting, kFailed}));
  const auto boxes = TraceEvents(trace, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], "NetworkError - PhotonNetwork");
  EXPECT_EQ(boxes[0]["text"], "Error! (Code: " + std::to_string(code) + ")");
}

}  // namespace

TEST(OnlineLobby, TwoGamesMeetAndBothStartTheMatch) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  GameProcess first("first"), second("second");
  ASSERT_TRUE(first.Start(ORVESSA_GAME_BINARY, ScriptText(kClickOnline), GameArgs(relay.NameEndpoint(), 420)));
  // The head start lets the first game be in its room when the second comes looking. The first
  // also gets 60 frames more than the second, to make up for starting earlier.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(second.Start(ORVESSA_GAME_BINARY, ScriptText(kClickOnline), GameArgs(relay.NameEndpoint(), 360)));
  ASSERT_EQ(first.Wait(std::chrono::seconds(120)), 0) << first.ErrorOutput();
  ASSERT_EQ(second.Wait(std::chrono::seconds(120)), 0) << second.ErrorOutput();

  for (GameProcess* game : {&first, &second}) {
    const auto trace = game->Trace();
    EXPECT_EQ(LobbyStates(trace), (std::vector<int>{kMenu, kConnecting, kWaiting, kStarting})) << game->ErrorOutput();
    const auto changes = TraceEvents(trace, "scene_change");
    ASSERT_FALSE(changes.empty());
    // This looks at the last change in the trace, so the run must be long enough to leave the
    // lobby and short enough not to leave the scene after it.
    EXPECT_EQ(changes.back()["from"], "S_ConnectEntry") << "the closed iris hands over to the game";
    EXPECT_EQ(LastLinkState(trace, "S_ConnectEntry"), 1) << "inside the room the link is the guest side";
    EXPECT_TRUE(TraceEvents(trace, "message_box").empty());
  }
  const std::vector<std::string> rooms = GameRoomsCreated(relay.Log(), "Room0");
  // One creation of Room0 means the second game joined the first one's room instead of opening its
  // own; the log line for player 2 then ties it to that same room.
  ASSERT_EQ(rooms.size(), 1u) << relay.Log();
  EXPECT_TRUE(relay.WaitForLog("entered " + rooms[0] + " as player 2"));
}

TEST(OnlineLobby, NoRelayShowsTheErrorBoxAndTheNotFoundScreen) {
  std::string unused;
  {
    // This relay lives only inside the block. Its endpoint is well formed and was in use a moment
    // ago, but nothing is expected to answer there when the game tries it.
    RelayProcess gone;
    ASSERT_TRUE(gone.Started());
    unused = gone.NameEndpoint();
  }
  // A refusal arrives as an answer, but here the game has to give up by itself, so it gets 600
  // frames instead of the usual 240.
  ExpectTheBoxAndTheNotFoundScreen(unused, "alone", 1023, 600);
}

TEST(OnlineLobby, CancelWhileWaitingLeavesTheRoomAndALaterTryStartsAfresh) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  GameProcess game("canceller");
  std::vector<std::string> script = kClickOnline;
  // The online choice is clicked at frame 20, which leaves 100 frames to reach the waiting state
  // before this cancel. The second try comes 60 frames later, at 180, and has about 120 frames
  // until the run ends at 300.
  for (const auto& line : ClickAt(120, 514, 384)) script.push_back(line);  // キャンセル
  for (const auto& line : ClickAt(180, 484, 154)) script.push_back(line);  // オンライン対戦 again
  ASSERT_TRUE(game.Start(ORVESSA_GAME_BINARY, ScriptText(script), GameArgs(relay.NameEndpoint(), 300)));
  ASSERT_EQ(game.Wait(std::chrono::seconds(120)), 0) << game.ErrorOutput();
  EXPECT_EQ(LobbyStates(game.Trace()), (std::vector<int>{kMenu, kConnecting, kWaiting, kMenu, kConnecting, kWaiting}));
  const std::vector<std::string> rooms = GameRoomsCreated(relay.Log(), "Room0");
  ASSERT_EQ(rooms.size(), 2u) << "the second try created Room0 afresh\n" << relay.Log();
  // Both rooms were made for the name Room0, yet the relay's log tells them apart, so the second
  // try did not land in the room the first one left.
  EXPECT_NE(rooms[0], rooms[1]);
  EXPECT_TRUE(relay.WaitForLog("room " + rooms[0] + " removed"));
  const std::string log = relay.Log();
  // The search for the second entry starts where the removal stands in the log, so only an entry
  // after the removal counts. Without a removal line the inner find gives npos and the outer one
  // finds nothing either.
  EXPECT_NE(log.find("entered " + rooms[1] + " as player 1", log.find("room " + rooms[0] + " removed")),
            std::string::npos)
      << log;
}

TEST(OnlineLobby, RelayLostWhileWaitingShowsTheBoxOnce) {
  RelayProcess relay;
  ASSERT_TRUE(relay.Started()) << relay.Log();
  GameProcess game("waiter");
  ASSERT_TRUE(game.Start(ORVESSA_GAME_BINARY, ScriptText(kClickOnline), GameArgs(relay.NameEndpoint(), 1200)));
  // The relay may be killed only once the game is in its room; any earlier and the loss would
  // strike during the walk, which is another case.
  ASSERT_TRUE(relay.WaitForLog("as player 1", std::chrono::seconds(30)));
  // SIGKILL cannot be caught, so the relay sends no farewell and the game has to notice the
  // silence itself. The 1200 frames leave it time for that.
  relay.Stop(SIGKILL);
  ASSERT_EQ(game.Wait(std::chrono::seconds(120)), 0) << game.ErrorOutput();
  const auto boxes = TraceEvents(game.Trace(), "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "Error! (Code: 1040)");
}

// Every refusal on the way to a room ends the attempt the same way, whichever server gives
// it: the error box with the refusal's code, then the lobby's not-found screen.
TEST(OnlineLobby, ARefusalOnTheWayToTheRoomShowsTheBoxAndEndsTheAttempt) {
  {
    // Near capacity (or drained, as here) the relay takes no new rooms.
    SCOPED_TRACE("the master refuses new rooms near capacity");
    RelayProcess relay({"--max-busy", "0"});
    ASSERT_TRUE(relay.Started()) << relay.Log();
    ExpectTheBoxAndTheNotFoundScreen(relay.NameEndpoint(), "refused", orv::wire::relay::rc::ServerFull);
    EXPECT_TRUE(relay.WaitForLog("refused room Room0: near capacity")) << relay.Log();
  }
  {
    SCOPED_TRACE("the master holds as many rooms as it may");
    RelayProcess relay({"--max-rooms", "1"});
    ASSERT_TRUE(relay.Started()) << relay.Log();
    // These two clients fill the only room the relay may hold, so the game can neither join Room0
    // nor have a new room made. They must stay in scope until the game has run, or their places
    // would come free.
    ProtocolClient creator, joiner;
    ASSERT_EQ(Enter(creator, Reserve(relay.MasterPort(), orv::wire::relay::op::CreateRoom, "Room0"),
                    orv::wire::relay::op::CreateRoom),
              orv::wire::relay::rc::Ok);
    ASSERT_EQ(Enter(joiner, Reserve(relay.MasterPort(), orv::wire::relay::op::JoinRoom, "Room0"), orv::wire::relay::op::JoinRoom),
              orv::wire::relay::rc::Ok);
    ExpectTheBoxAndTheNotFoundScreen(relay.NameEndpoint(), "turned-away", orv::wire::relay::rc::ServerFull);
  }
  {
    // A game server whose public port was set to another's: the master sends the player
    // to a game server that did not get the room, which refuses the ticket.
    SCOPED_TRACE("the game server refuses the ticket");
    // Master and game servers share one key, so the key is no ground for the refusal: the ticket
    // is turned down because it was written for another game server.
    KeyFile key("the key of this test's master and game servers");
    RelayProcess master({"--role", "master", "--key-file", key.path()});
    ASSERT_TRUE(master.Started()) << master.Log();
    RelayProcess names({"--role", "name", "--master", master.MasterEndpoint()});
    // Its master address is not that of the master under test, so it gets no rooms from there. It
    // only serves as the place the player is wrongly sent to, and must be up first because the
    // next server needs its port.
    RelayProcess lonely({"--role", "game", "--master", "127.0.0.1:1", "--key-file", key.path()});
    ASSERT_TRUE(names.Started() && lonely.Started()) << names.Log() << lonely.Log();
    RelayProcess misdirected({"--role", "game", "--master", master.MasterEndpoint(), "--key-file", key.path(),
                              "--public-game-port", std::to_string(lonely.GamePort())});
    ASSERT_TRUE(misdirected.Started()) << misdirected.Log();
    // The game server reports to the master some time after both have started. A game that asked
    // for a room before that would be refused by the master and never reach the ticket check.
    ASSERT_TRUE(master.WaitForLog("takes rooms")) << master.Log();
    ExpectTheBoxAndTheNotFoundScreen(names.NameEndpoint(), "misdirected", orv::wire::relay::rc::TicketRefused);
    EXPECT_TRUE(lonely.WaitForLog("reservation ticket for another game server")) << lonely.Log();
  }
}
