// A real headless orvessa hosts a direct match while raw TCP clients play the hostile
// side: strangers connecting beside the guest, dropping during the match, flooding the
// port, and a guest that sends far more than a block per frame.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/GameProcess.h"
#include "RawBlockPeer.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kDroppedPeachNum = 7777;

// Hosting at once, the start click at lobby frame 300 (the guest has connected by then).
const char* const kHostScript =
    "S_ConnectEntry+2 move 184 154\nS_ConnectEntry+3 down\nS_ConnectEntry+4 up\n"
    "S_ConnectEntry+300 move 20 20\nS_ConnectEntry+300 down\nS_ConnectEntry+301 up\n"
    "S_Result+10 close\n";

class HostUnderStrangers : public ::testing::Test {
 protected:
  bool StartHost() {
    return Game.Start(ORVESSA_BIN, kHostScript,
                      {"--start-scene", "lobby", "--realtime", "--link-port",
                       std::to_string(Port), "--time-limit", "8", "--frames", "4000"});
  }

  // Reads the host's blocks until it closes the link, answering each with one carrying
  // peachNum while onBlock, which sees each host block first, says to. How many came.
  int PlayUntilTheHostEnds(int peachNum, const std::function<bool(const MatchBlock&)>& onBlock) {
    int count = 0;
    while (const auto theirs = Guest.ReceiveBlock(seconds(30))) {
      ++count;
      if (!onBlock(*theirs)) continue;
      MatchBlock ours;
      ours.FrameCount = theirs->FrameCount;
      ours.PeachNum = peachNum;
      if (!Guest.SendBlock(ours)) break;
    }
    return count;
  }

  // The host's trace shows a whole match against its guest: no error box, its lobby never
  // went back to hosting once a guest was there, and it took a block carrying peachNum.
  void ExpectAWholeMatch(int peachNum) {
    ASSERT_EQ(Game.Wait(seconds(120)), 0) << Game.ErrorOutput();
    bool guestSeen = false, tookPeachNum = false, reachedResult = false;
    for (const json& line : Game.Trace()) {
      if (line["scene"] == "S_ConnectEntry") {
        const int state = line["fields"]["LobbyState"];
        guestSeen |= state == 2;
        EXPECT_FALSE(guestSeen && state == 1) << "the host went back to hosting";
      }
      reachedResult |= line["scene"] == "S_Result";
      for (const json& event : line["events"]) {
        EXPECT_NE(event["type"], "message_box") << event.dump();
        tookPeachNum |= event["type"] == "block_received" && event["PeachNum"] == peachNum;
      }
    }
    EXPECT_TRUE(guestSeen);
    EXPECT_TRUE(reachedResult);
    EXPECT_TRUE(tookPeachNum) << "the guest's blocks reached the host's match";
  }

  int Port = FreeLoopbackPort();
  GameProcess Game{"host-under-strangers"};
  RawBlockPeer Guest;
};

TEST_F(HostUnderStrangers, AStrangerInTheGuestsFrameIsClosedAndItsDropLeavesTheMatchAlone) {
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(Guest.Connect(Port, seconds(60))) << Game.ErrorOutput();
  RawBlockPeer stranger;
  ASSERT_TRUE(stranger.Connect(Port, seconds(5)));
  EXPECT_TRUE(stranger.EndedByOtherSide(seconds(10))) << "the host kept a second connection";

  ASSERT_TRUE(Guest.ReceiveBlock(seconds(60))) << "the start block; " << Game.ErrorOutput();
  bool dropped = false;
  int blocks = PlayUntilTheHostEnds(kDroppedPeachNum, [&](const MatchBlock& theirs) {
    if (dropped || theirs.FrameCount < 300) return true;
    dropped = true;
    stranger.Close(true);
    RawBlockPeer third;
    EXPECT_FALSE(third.Connect(Port, milliseconds(300))) << "a third connection was taken";
    return true;
  });
  EXPECT_TRUE(dropped);
  EXPECT_GT(blocks, 300);
  ExpectAWholeMatch(kDroppedPeachNum);
}

TEST_F(HostUnderStrangers, AFloodOfConnectionsAndOfBytesLeavesTheHostPlayingItsGuest) {
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(Guest.Connect(Port, seconds(60))) << Game.ErrorOutput();
  std::vector<std::unique_ptr<RawBlockPeer>> strangers;
  for (int i = 0; i < 100; ++i) {
    strangers.push_back(std::make_unique<RawBlockPeer>());
    // Those past the host's accept are refused outright: either way none is kept.
    if (!strangers.back()->Connect(Port, milliseconds(200))) strangers.pop_back();
  }
  for (auto& stranger : strangers) {
    EXPECT_TRUE(stranger->EndedByOtherSide(seconds(10))) << "the host kept a stranger";
  }
  ASSERT_TRUE(Guest.ReceiveBlock(seconds(60))) << "the start block; " << Game.ErrorOutput();

  // Twenty megabytes of blocks at once: far more than one a frame, more than the host
  // buffers. The sender stalls until the host closes the link at the end; from then on
  // only it writes to the guest's socket.
  std::thread flood;
  bool flooding = false;
  const int blocks = PlayUntilTheHostEnds(1, [&](const MatchBlock& theirs) {
    if (flooding) return false;
    // The host takes one block a frame, so answering every block would let a burst of
    // catch-up frames on a busy machine leave it hundreds of our blocks behind, and the
    // flood would only reach it after its match had ended.
    if (theirs.FrameCount < 300) return theirs.FrameCount % 10 == 0;
    flooding = true;
    flood = std::thread([this] {
      MatchBlock excess;
      excess.PeachNum = 2;
      for (int i = 0; i < (20 << 20) / MatchBlockSize && Guest.SendBlock(excess); ++i) {
      }
    });
    return false;
  });
  ASSERT_TRUE(flooding);
  flood.join();
  EXPECT_GT(blocks, 300) << "the host kept sending a block a frame through the flood";
  ExpectAWholeMatch(2);
  EXPECT_NE(Game.ErrorOutput().find("unread bytes"), std::string::npos)
      << "the host's bound on unread data is logged";
}

}  // namespace
