// NetworkListener walking to rooms through a real orvessa-relay process.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>

#include "net/relay/NetworkListener.h"
#include "net/relay/RelayLink.h"
#include "net/wire/RelayProtocol.h"
#include "tests/net/relay/RecordingSystem.h"
#include "tests/servers/relay/ProtocolClient.h"
#include "tests/servers/relay/RelayProcess.h"

namespace {

// Tests for listeners that live in this process while the relay runs as a separate one. A listener
// moves on when its Service is called, so a test keeps servicing through the helpers below and
// checks state between rounds. A test calls Start first, unless it is about having no relay to
// reach.
class MatchConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records are reached through global functions and outlive a test. Leftovers would satisfy
    // a later search for a debug line or spoil a count of boxes.
    RecordedDebugLines().clear();
    RecordedBoxes().clear();
  }

  // Kept out of SetUp because tests pass different relay options and two of them run without this
  // relay.
  void Start(const std::vector<std::string>& args = {}) {
    relay_ = std::make_unique<RelayProcess>(args);
    ASSERT_TRUE(relay_->Started()) << relay_->Log();
    endpoint_ = relay_->NameEndpoint();
  }

  // Services every listener, as each program's frame loop would, until done holds.
  static bool ServiceUntil(std::initializer_list<NetworkListener*> players, const std::function<bool()>& done,
                           std::chrono::seconds timeout = std::chrono::seconds(20)) {
    // A steady clock keeps the timeout right even if the system time is changed during the run.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (NetworkListener* p : players) p->Service();
      // Checked once a round, after all players were serviced, and not again once true. A
      // condition may therefore have side effects, such as taking one block from a queue.
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // For checks that something does not happen: there is no condition to wait for, so the listeners
  // are run long enough for a late change or a second box to show.
  static void ServiceFor(std::initializer_list<NetworkListener*> players, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
      for (NetworkListener* p : players) p->Service();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Derives the counts from the frame so that a mixed-up field or block shows: frame 240 gives
  // StolenPeach 720 and PeachNum 1000240. An id of -1 stands for none.
  static MatchBlock Block(int frame, int attack, int taken = -1) {
    MatchBlock block;
    block.FrameCount = frame;
    block.StolenPeach = frame * 3;
    block.TakenId = taken;
    block.PeachNum = 1000000 + frame;
    block.AttackId = attack;
    return block;
  }

  // Null until Start. As a fixture member it outlives the listeners, which are locals of the test
  // bodies.
  std::unique_ptr<RelayProcess> relay_;
  std::string endpoint_;  // the name server the listeners connect to
};

}  // namespace

TEST_F(MatchConnection, ThreePlayersWalkIntoRoom0AndRoom1) {
  Start();
  NetworkListener a, b, c;
  ASSERT_EQ(a.PhotonConnect(endpoint_), 0);
  EXPECT_EQ(a.GetState(), NetNameServer);
  // The refused second call must also leave the first attempt alone; the wait that follows shows
  // it still reaching the room.
  EXPECT_EQ(a.PhotonConnect(endpoint_), -1) << "only one connection at a time";
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom && a.GetJoinCount() == 1; }));
  EXPECT_TRUE(a.GetIsCreator());
  const std::string game = "127.0.0.1:" + std::to_string(relay_->GamePort());
  EXPECT_TRUE(DebugLinesContain("MasterServerAddress:127.0.0.1:" + std::to_string(relay_->MasterPort())));
  // The relay's log supplies the name under which the room was created, and the listener's debug
  // line must carry that same name.
  std::vector<std::string> rooms = GameRoomsCreated(relay_->Log(), "Room0");
  ASSERT_EQ(rooms.size(), 1u) << relay_->Log();
  EXPECT_TRUE(DebugLinesContain("GameServer IP:" + game + ", GameName:" + rooms[0]));

  ASSERT_EQ(b.PhotonConnect(endpoint_), 0);
  // The creator's count goes from 1 to 2 when the opponent enters, which shows that both are in
  // the same room. The joiner's own count stays at 1, as checked below.
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetInRoom && a.GetJoinCount() == 2; }));
  ServiceFor({&a, &b}, std::chrono::milliseconds(200));
  EXPECT_FALSE(b.GetIsCreator());
  EXPECT_EQ(b.GetJoinCount(), 1);
  EXPECT_EQ(a.GetJoinCount(), 2);

  // Drops the lines of the first two walks, so the match below has to come from the third
  // player's.
  RecordedDebugLines().clear();
  ASSERT_EQ(c.PhotonConnect(endpoint_), 0);
  ASSERT_TRUE(ServiceUntil({&a, &b, &c}, [&] { return c.GetState() == NetInRoom && c.GetJoinCount() == 1; }));
  EXPECT_TRUE(c.GetIsCreator());
  rooms = GameRoomsCreated(relay_->Log(), "Room1");
  ASSERT_EQ(rooms.size(), 1u) << "the third player met Room0 full and created Room1\n" << relay_->Log();
  EXPECT_TRUE(DebugLinesContain("GameServer IP:" + game + ", GameName:" + rooms[0]));
  EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(MatchConnection, BlocksCrossInOrderWithIdsSignExtended) {
  Start();
  NetworkListener a, b;
  MatchBlock out;
  EXPECT_EQ(a.PhotonSendBlock(Block(1, -1)), -1) << "not in a room yet";
  EXPECT_EQ(a.PhotonRecvBlock(out), -1);
  a.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom; }));
  b.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetInRoom && a.GetJoinCount() == 2; }));

  // Cleared right before the empty receive, so the "Size:0" line can only come from that call.
  RecordedDebugLines().clear();
  EXPECT_EQ(b.PhotonRecvBlock(out), -1);
  EXPECT_TRUE(DebugLinesContain("Size:0"));

  // The three blocks carry an attack alone, a taken id alone, and an attack with an explicit -1.
  // Ids travel as 16 bits, so a -1 read back without its sign would come out as 65535.
  const MatchBlock sent[] = {Block(240, 19), Block(241, -1, 7), Block(242, 11, -1)};
  for (const MatchBlock& block : sent) EXPECT_EQ(a.PhotonSendBlock(block), 0);
  std::vector<MatchBlock> received;
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] {
    // Takes at most one block a round and keeps the order of arrival, which the comparison by
    // index below relies on.
    if (b.PhotonRecvBlock(out) == 0) received.push_back(out);
    return received.size() == 3;
  }));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(received[i].FrameCount, sent[i].FrameCount);
    EXPECT_EQ(received[i].StolenPeach, sent[i].StolenPeach);
    EXPECT_EQ(received[i].TakenId, sent[i].TakenId);
    EXPECT_EQ(received[i].PeachNum, sent[i].PeachNum);
    EXPECT_EQ(received[i].AttackId, sent[i].AttackId);
  }
}

// A block leaves when it is sent, not with the sender's next service: a frame's block
// reaches the relay in that frame, and a last block sent just before the sender stops
// servicing (or ends its connection) still arrives.
TEST_F(MatchConnection, ABlockLeavesWithoutWaitingForTheSendersNextService) {
  Start();
  NetworkListener a, b;
  a.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom; }));
  b.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetInRoom && a.GetJoinCount() == 2; }));
  // Lets the traffic of joining settle first, since the sender gets no further service after this.
  ServiceFor({&a, &b}, std::chrono::milliseconds(200));

  ASSERT_EQ(a.PhotonSendBlock(Block(1440, 13)), 0);
  MatchBlock out;
  // The list holds the receiver alone, so the block can have left only through the send call
  // itself.
  ASSERT_TRUE(ServiceUntil({&b}, [&] { return b.PhotonRecvBlock(out) == 0; }, std::chrono::seconds(5)))
      << "the block waited for a service that never came";
  EXPECT_EQ(out.FrameCount, 1440);
  EXPECT_EQ(out.AttackId, 13);
}

TEST_F(MatchConnection, DisconnectStartsOverAtRoom0AndForgetsQueuedBlocks) {
  Start();
  NetworkListener a, b;
  a.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom; }));
  b.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetInRoom && a.GetJoinCount() == 2; }));
  // Nobody receives this block: the servicing that follows gives it time to reach the other queue,
  // where the disconnect must discard it.
  b.PhotonSendBlock(Block(300, 12));
  ServiceFor({&a, &b}, std::chrono::milliseconds(300));

  EXPECT_EQ(a.PhotonDisconnect(), 0);
  EXPECT_EQ(a.GetState(), NetIdle);
  EXPECT_EQ(a.GetJoinCount(), 0);
  EXPECT_FALSE(a.GetIsCreator());
  EXPECT_EQ(a.PhotonDisconnect(), -1);
  // The opponent left: the one who stays ends quietly.
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetIdle; }));
  EXPECT_TRUE(RecordedBoxes().empty());
  const std::vector<std::string> first = GameRoomsCreated(relay_->Log(), "Room0");
  ASSERT_EQ(first.size(), 1u);
  // The old room has to be gone before the new walk. Otherwise the listener could still find Room0
  // there, and a second creation would not be certain.
  ASSERT_TRUE(relay_->WaitForLog("room " + first[0] + " removed"));

  RecordedDebugLines().clear();
  ASSERT_EQ(a.PhotonConnect(endpoint_), 0);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom && a.GetJoinCount() == 1; }));
  EXPECT_TRUE(a.GetIsCreator());
  // The log covers the relay's whole life, so the first room is still at index 0 and the new one
  // is at index 1.
  const std::vector<std::string> again = GameRoomsCreated(relay_->Log(), "Room0");
  ASSERT_EQ(again.size(), 2u) << "the new walk started over at Room0\n" << relay_->Log();
  EXPECT_TRUE(DebugLinesContain("GameName:" + again[1]));
  MatchBlock out;
  EXPECT_EQ(a.PhotonRecvBlock(out), -1) << "a block of the last match reached this one";
}

// A hostile opponent, a bare protocol client in the room, floods it with match blocks while
// this side takes none: the queue stops at its limit and the block past it ends the
// connection, said once, as a lost link; no block is dropped from a connection that goes
// on, and the blocks queued before the end are all still there, in order.
TEST_F(MatchConnection, AFloodOfBlocksPastTheInboxLimitEndsTheConnection) {
  namespace op = orv::wire::relay::op;
  namespace key = orv::wire::relay::key;
  using orv::wire::Value;
  // Raises the relay's own event limits far above the flood, so that the listener's queue is the
  // limit that gets reached.
  Start({"--events-per-second", "100000", "--event-burst", "100000"});
  NetworkListener game;
  game.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&game}, [&] { return game.GetState() == NetInRoom; }));
  ProtocolClient hostile;
  // Entering takes two steps: the master hands out a reservation for the room, then the client
  // enters with it.
  const Reservation reserved = Reserve(relay_->MasterPort(), op::JoinRoom, "Room0");
  ASSERT_EQ(reserved.returnCode, orv::wire::relay::rc::Ok);
  ASSERT_EQ(Enter(hostile, reserved, op::JoinRoom), orv::wire::relay::rc::Ok);

  // One block past the limit would end the connection. The surplus checks that later ones are
  // neither queued nor logged again.
  const int sent = static_cast<int>(MaxInboxBlocks) + 150;
  for (int frame = 0; frame < sent; ++frame) {
    // Just key 1, the frame count, is filled in. Counting from 0 means the block at position n of
    // the queue must read n.
    hostile.SendRequest(op::RaiseEvent, {{key::EventCode, Value::Byte(MatchEventCode)},
                                         {key::Data, Value::Dictionary({{1, Value::Int32(frame)}})}});
  }
  ASSERT_TRUE(ServiceUntil({&game}, [&] {
    hostile.CollectEvents(MatchEventCode, std::chrono::milliseconds(1));
    return game.GetState() == NetIdle;
  })) << "the connection ended";
  EXPECT_TRUE(RecordedBoxes().empty()) << "ended like an opponent who leaves, without a box";
  const auto& lines = RecordedDebugLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Inbox full") != std::string::npos; }),
            1)
      << "the overflow is logged once";
  EXPECT_EQ(game.PhotonSendBlock(Block(1, -1)), -1);

  // The connection is already idle here, yet the queue is intact: an end that comes from the link
  // keeps the blocks, while a call to PhotonDisconnect forgets them.
  EXPECT_EQ(game.GetInboxSize(), MaxInboxBlocks);
  MatchBlock out;
  int expected = 0;
  while (game.PhotonRecvBlock(out) == 0) {
    ASSERT_EQ(out.FrameCount, expected) << "the blocks queued are the first ones, in order";
    ++expected;
  }
  EXPECT_EQ(expected, static_cast<int>(MaxInboxBlocks));
}

TEST_F(MatchConnection, BlocksThatArrivedBeforeTheOpponentLeftCanStillBeTaken) {
  Start();
  NetworkListener a, b;
  a.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom; }));
  b.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetInRoom && a.GetJoinCount() == 2; }));
  for (int frame = 11038; frame <= 11040; ++frame) b.PhotonSendBlock(Block(frame, -1));
  // Follows the sends with no service in between, so the three blocks depend on leaving at the
  // moment they are sent.
  b.PhotonDisconnect();
  // This side does not disconnect itself, as that would empty its queue; it becomes idle because
  // the opponent left.
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return a.GetState() == NetIdle; }));
  MatchBlock out;
  for (int frame = 11038; frame <= 11040; ++frame) {
    ASSERT_EQ(a.PhotonRecvBlock(out), 0);
    EXPECT_EQ(out.FrameCount, frame);
    EXPECT_EQ(out.PeachNum, 1000000 + frame) << "the opponent's final count is not lost";
  }
  EXPECT_EQ(a.PhotonRecvBlock(out), -1);
  EXPECT_EQ(a.PhotonSendBlock(Block(1, -1)), -1);
  EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(MatchConnection, PlayersStartingTogetherMeetInOneRoom) {
  Start();
  NetworkListener a, b;
  a.PhotonConnect(endpoint_);
  b.PhotonConnect(endpoint_);
  // The sum tells one shared room from two: creator 2 plus joiner 1 makes 3, while two players
  // alone in rooms of their own would make 2.
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] {
    return a.GetState() == NetInRoom && b.GetState() == NetInRoom && a.GetJoinCount() + b.GetJoinCount() == 3;
  }));
  EXPECT_NE(a.GetIsCreator(), b.GetIsCreator());
  // Either player may win the race to create the room, so the roles are read from the result.
  NetworkListener& creator = a.GetIsCreator() ? a : b;
  NetworkListener& joiner = a.GetIsCreator() ? b : a;
  EXPECT_EQ(creator.GetJoinCount(), 2);
  EXPECT_EQ(joiner.GetJoinCount(), 1);
}

TEST_F(MatchConnection, RefusedApplicationIdEndsWithTheErrorBox) {
  Start({"--app-id", "00000000-0000-0000-0000-000000000000"});
  NetworkListener a;
  ASSERT_EQ(a.PhotonConnect(endpoint_), 0);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetIdle; }));
  // Servicing goes on after the end so that a repeated error box would be counted.
  ServiceFor({&a}, std::chrono::milliseconds(200));
  ASSERT_EQ(RecordedBoxes().size(), 1u);
  EXPECT_EQ(RecordedBoxes()[0].caption, "NetworkError - PhotonNetwork");
  EXPECT_EQ(RecordedBoxes()[0].text, "Error! (Code: 32767)");
  // The refusal came before any master address was received, so the walk ended at its first stop.
  EXPECT_FALSE(DebugLinesContain("MasterServerAddress:"));
}

TEST_F(MatchConnection, RefusedConnectRequestLeavesTheConnectionIdle) {
  NetworkListener a;
  endpoint_ = "no port here";
  // The text holds no usable endpoint, so the call itself fails and no attempt starts; no relay is
  // needed for this.
  EXPECT_EQ(a.PhotonConnect(endpoint_), -1);
  EXPECT_EQ(a.GetState(), NetIdle);
}

TEST_F(MatchConnection, CancelWhileConnectingEndsTheAttempt) {
  Start();
  NetworkListener a;
  ASSERT_EQ(a.PhotonConnect(endpoint_), 0);
  // The result is left unchecked because the state may move past NetMaster between two looks. The
  // cancel below must succeed wherever the attempt stands.
  ServiceUntil({&a}, [&] { return a.GetState() == NetMaster; });
  EXPECT_EQ(a.PhotonDisconnect(), 0);
  // Replies still on their way to the cancelled attempt must not revive it. The same listener then
  // connects again, which shows that nothing of the old attempt is left in its way.
  ServiceFor({&a}, std::chrono::milliseconds(300));
  EXPECT_EQ(a.GetState(), NetIdle);
  ASSERT_EQ(a.PhotonConnect(endpoint_), 0);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom && a.GetJoinCount() == 1; }));
  EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(MatchConnection, RelayKilledInTheRoomShowsTheBoxOnce) {
  Start();
  NetworkListener a, b;
  a.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetInRoom; }));
  b.PhotonConnect(endpoint_);
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return b.GetState() == NetInRoom; }));
  // SIGKILL cannot be caught, so the relay gets no chance to end its connections in order, and the
  // listeners have to notice the loss themselves. Hence the longer wait.
  relay_->Stop(SIGKILL);
  ASSERT_TRUE(ServiceUntil({&a, &b}, [&] { return a.GetState() == NetIdle && b.GetState() == NetIdle; },
                           std::chrono::seconds(40)));
  ServiceFor({&a, &b}, std::chrono::milliseconds(300));
  // Both listeners report to the same record, so two boxes mean one from each.
  ASSERT_EQ(RecordedBoxes().size(), 2u) << "one box for each program";
  EXPECT_EQ(RecordedBoxes()[0].text, "Error! (Code: 1040)");
  EXPECT_EQ(RecordedBoxes()[1].text, "Error! (Code: 1040)");
  EXPECT_EQ(a.PhotonSendBlock(Block(1, -1)), -1);
}

TEST_F(MatchConnection, NoRelayAnsweringEndsWithTheBox) {
  NetworkListener a;
  {
    // Started just to obtain a well-formed endpoint. It goes away at the end of this scope,
    // leaving an address where nobody answers.
    RelayProcess gone;
    ASSERT_TRUE(gone.Started());
    endpoint_ = gone.NameEndpoint();
  }
  // Succeeds even though nobody is there: the failure shows up later, through Service, as a box
  // and a return to idle.
  ASSERT_EQ(a.PhotonConnect(endpoint_), 0);
  ASSERT_TRUE(ServiceUntil({&a}, [&] { return a.GetState() == NetIdle; }, std::chrono::seconds(40)));
  ASSERT_EQ(RecordedBoxes().size(), 1u);
  EXPECT_EQ(RecordedBoxes()[0].text, "Error! (Code: 1023)");
}

// Tests the conversion directly, without a relay or a listener.
TEST(MatchEventData, IdsTravelAsSixteenBitsAndComeBackSignExtended) {
  const MatchBlock block = [] {
    MatchBlock b;
    b.FrameCount = 11040;
    b.StolenPeach = -5;
    b.TakenId = -1;
    b.PeachNum = 123456789;
    b.AttackId = 19;
    return b;
  }();
  const Dictionary data = MatchBlockToDictionary(block);
  EXPECT_EQ(data.getValue(3)->getType(), Object::Type::Short);
  EXPECT_EQ(data.getValue(1)->getType(), Object::Type::Integer);
  const MatchBlock back = MatchBlockFromDictionary(data);
  EXPECT_EQ(back.TakenId, -1);
  EXPECT_EQ(back.AttackId, 19);
  // Too large for 16 bits: cut to a short it would read 52501, so this shows that the counts keep
  // their full width.
  EXPECT_EQ(back.PeachNum, 123456789);
  EXPECT_EQ(back.StolenPeach, -5);

  // A string under key 1 and a 32-bit number under key 3, where a short belongs. Values of another
  // type are not converted, so even the 5, which would fit, reads as 0.
  Dictionary wrongTypes;
  wrongTypes.put(1, Object(JString("240")));
  wrongTypes.put(3, Object(int32_t{5}));
  const MatchBlock zeroed = MatchBlockFromDictionary(wrongTypes);
  EXPECT_EQ(zeroed.FrameCount, 0);
  EXPECT_EQ(zeroed.TakenId, 0);
  EXPECT_EQ(zeroed.AttackId, 0) << "a missing key reads as 0";
}
