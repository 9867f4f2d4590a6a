// A test peer that speaks raw match blocks over TCP plays host to a real headless
// orvessa: what the game does with odd, bunched, partial and missing blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testkit/GameProcess.h"
#include "RawBlockPeer.h"
#include "net/link/MatchBlockBytes.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;

MatchBlock Block(int32_t frame, int32_t stolen, int32_t taken, int32_t peaches, int32_t attack) {
  MatchBlock block;
  block.FrameCount = frame;
  block.StolenPeach = stolen;
  block.TakenId = taken;
  block.PeachNum = peaches;
  block.AttackId = attack;
  return block;
}

class RawPeerMatch : public ::testing::Test {
 protected:
  // Reads the game's blocks until count more have come; false if the game went quiet.
  bool Skip(int count) {
    for (int i = 0; i < count; ++i) {
      if (!Peer.ReceiveBlock(seconds(30))) return false;
    }
    return true;
  }

  std::vector<json> GameFrames() const {
    std::vector<json> frames;
    for (const json& line : Game.Trace()) frames.push_back(line);
    return frames;
  }

  // The frame that took the block carrying this PeachNum, -1 if none did.
  int FrameThatTook(const std::vector<json>& frames, int peachNum) const {
    for (size_t i = 0; i < frames.size(); ++i) {
      for (const json& event : frames[i]["events"]) {
        if (event["type"] == "block_received" && event["PeachNum"] == peachNum) {
          return static_cast<int>(i);
        }
      }
    }
    return -1;
  }

  // Starts the game as a guest of this peer, sends the start block and returns once the
  // game's blocks show it playing.
  void JoinAsGuestAndWaitForPlay() {
  const int port = Peer.Listen();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(Game.Start(ORVESSA_BIN,
                         "S_ConnectEntry+2 move 334 214\nS_ConnectEntry+3 down\n"
                         "S_ConnectEntry+4 up\nS_Result+10 close\n",
                         {"--start-scene", "lobby", "--realtime", "--link-port",
                          std::to_string(port), "--time-limit", "60", "--frames", "3000"}));
  ASSERT_TRUE(Peer.Accept(seconds(30))) << Game.ErrorOutput();
  ASSERT_TRUE(Peer.SendBlock(StartBlock()));
  std::optional<MatchBlock> theirs;
  do {
    theirs = Peer.ReceiveBlock(seconds(30));
    ASSERT_TRUE(theirs) << Game.ErrorOutput();
  } while (theirs->FrameCount < 300);
  }

  RawBlockPeer Peer;
  GameProcess Game{"raw-peer-guest"};
};

TEST_F(RawPeerMatch, OddBunchedAndPartialBlocksThenALostLinkDuringPlay) {
  JoinAsGuestAndWaitForPlay();
  if (HasFatalFailure()) return;
  // The game plays: act between its blocks.

  ASSERT_TRUE(Peer.SendBlock(Block(1, 7, -5, 1234, 99)));  // ids out of range
  ASSERT_TRUE(Skip(20));
  unsigned char first[MatchBlockSize], second[MatchBlockSize];
  EncodeMatchBlock(Block(2, 0, -1, 2000, -1), first);
  EncodeMatchBlock(Block(3, 0, -1, 2001, -1), second);
  unsigned char two[2 * MatchBlockSize];
  std::memcpy(two, first, MatchBlockSize);
  std::memcpy(two + MatchBlockSize, second, MatchBlockSize);
  ASSERT_TRUE(Peer.SendBytes(two, sizeof(two)));  // two blocks in one segment
  ASSERT_TRUE(Skip(20));
  unsigned char partial[MatchBlockSize];
  EncodeMatchBlock(Block(4, 0, -1, 3000, -1), partial);
  ASSERT_TRUE(Peer.SendBytes(partial, MatchBlockSize - 1));
  ASSERT_TRUE(Skip(30));
  ASSERT_TRUE(Peer.SendBytes(partial + MatchBlockSize - 1, 1));
  ASSERT_TRUE(Skip(20));
  Peer.Close();

  ASSERT_EQ(Game.Wait(seconds(120)), 0) << Game.ErrorOutput();
  const std::vector<json> frames = GameFrames();

  // Out-of-range ids are ignored; the block's other values apply.
  const int odd = FrameThatTook(frames, 1234);
  ASSERT_GT(odd, 0);
  const json& before = frames[odd - 1]["fields"];
  const json& after = frames[odd]["fields"];
  EXPECT_EQ(frames[odd]["ResultPeachNum"][1], 1234);
  EXPECT_EQ(after["PeachNum"].get<int>() - before["PeachNum"].get<int>(), 7);
  EXPECT_EQ(after["Cells"], before["Cells"]) << "no facility arrived";
  EXPECT_EQ(after["Spec"]["VirusTimer"], 0);
  EXPECT_EQ(after["Spec"]["StrikeTimer"], 0);
  EXPECT_EQ(after["Spec"]["SendAttackId"], -1);

  // Two blocks that arrived together are applied in two successive frames.
  const int bunched = FrameThatTook(frames, 2000);
  ASSERT_GT(bunched, odd);
  EXPECT_EQ(FrameThatTook(frames, 2001), bunched + 1);

  // 1459 pending bytes are not a block: nothing is taken until the last byte comes.
  const int completed = FrameThatTook(frames, 3000);
  ASSERT_GT(completed, bunched);
  EXPECT_GE(completed - (bunched + 1), 30) << "the partial block waited";
  for (int i = bunched + 2; i < completed; ++i) {
    for (const json& event : frames[i]["events"]) EXPECT_NE(event["type"], "block_received");
  }

  // The closed socket: the error box, then the result scene with the counts of the loss.
  int box = -1;
  for (size_t i = completed; i < frames.size() && box == -1; ++i) {
    for (const json& event : frames[i]["events"]) {
      if (event["type"] == "message_box") {
        EXPECT_EQ(event["caption"], "通信エラー - オルヴェサ");
        EXPECT_EQ(event["text"],
                  "申し訳ございません。通信がタイムアウトしたか、切断されました。"
                  "リザルト画面に移動します。");
        box = static_cast<int>(i);
      }
    }
  }
  ASSERT_NE(box, -1) << "the lost link was reported to the player";
  EXPECT_EQ(frames[box]["scene"], "S_Game");
  EXPECT_EQ(frames[box]["LinkState"], 2);
  EXPECT_EQ(frames[box + 1]["scene"], "S_Result");
  EXPECT_EQ(frames[box + 1]["ResultPeachNum"][0], frames[box]["fields"]["PeachNum"]);
  EXPECT_EQ(frames[box + 1]["ResultPeachNum"][1], 3000) << "the last count received";
  EXPECT_EQ(frames[box + 1]["fields"]["LinkLostNote"], "通信が切れたため、相手のスコアは最後に届いた値です。") << "and the result says so";
}

// A hostile host sends the largest stolen amounts a block can carry: the guest's count
// saturates at the 32-bit bounds instead of wrapping around.
TEST_F(RawPeerMatch, StolenPeachesAtTheThirtyTwoBitBoundsSaturateTheCount) {
  JoinAsGuestAndWaitForPlay();
  if (HasFatalFailure()) return;

  const int32_t amounts[] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Peer.SendBlock(Block(i + 1, amounts[i], -1, 5000 + i, -1)));
    ASSERT_TRUE(Skip(5));
  }
  Peer.Close();
  ASSERT_EQ(Game.Wait(seconds(120)), 0) << Game.ErrorOutput();

  const std::vector<json> frames = GameFrames();
  const int32_t expected[] = {INT32_MAX, INT32_MAX, -1, INT32_MIN, INT32_MIN};
  int previous = 0;
  for (int i = 0; i < 5; ++i) {
    const int frame = FrameThatTook(frames, 5000 + i);
    ASSERT_GT(frame, previous) << "block " << i;
    EXPECT_EQ(frames[frame]["fields"]["PeachNum"].get<int64_t>(), expected[i]) << "block " << i;
    previous = frame;
  }
}

// After its end pause the guest waits for the raw host's block of the last match frame,
// the link open and read, the clock standing: the wait ends when that block comes (its
// count is then final), when the link is lost, or after 900 frames (15 s; this case runs
// unpaced). Never with an error box: the match window is over.
TEST(RawPeerWait, TheGameWaitsForTheOpponentsLastBlockUntilItComesTheLinkIsLostOrTheWaitRunsOut) {
  enum class Host { SendsItsLastBlock, Closes, StaysSilent };
  constexpr int kTimeLimit = 2;
  constexpr int kLastFrame = 240 + 60 * kTimeLimit;
  constexpr int kFinalCount = 4321;
  for (const Host host : {Host::SendsItsLastBlock, Host::Closes, Host::StaysSilent}) {
    SCOPED_TRACE(static_cast<int>(host));
    RawBlockPeer peer;
    GameProcess game("raw-peer-wait");
    const int port = peer.Listen();
    ASSERT_GT(port, 0);
    std::vector<std::string> args = {"--start-scene", "lobby", "--link-port", std::to_string(port),
                                     "--time-limit", std::to_string(kTimeLimit), "--frames", "4000"};
    if (host != Host::StaysSilent) args.push_back("--realtime");
    ASSERT_TRUE(game.Start(ORVESSA_BIN,
                           "S_ConnectEntry+2 move 334 214\nS_ConnectEntry+3 down\nS_ConnectEntry+4 up\n"
                           "S_Result+10 close\n",
                           args));
    ASSERT_TRUE(peer.Accept(seconds(30))) << game.ErrorOutput();
    ASSERT_TRUE(peer.SendBlock(StartBlock()));
    // The game's own last block: its play is over and its end pause begins.
    std::optional<MatchBlock> theirs;
    do {
      theirs = peer.ReceiveBlock(seconds(30));
      ASSERT_TRUE(theirs) << game.ErrorOutput();
    } while (theirs->FrameCount < kLastFrame);
    if (host != Host::StaysSilent) {
      ASSERT_TRUE(game.WaitForTrace([](const json& line) { return line["fields"].value("AwaitingOpponent", false); },
                                    seconds(30)));
      if (host == Host::SendsItsLastBlock) {
        ASSERT_TRUE(peer.SendBlock(Block(kLastFrame, 0, -1, kFinalCount, -1)));
      } else {
        peer.Close();
      }
    }
    ASSERT_EQ(game.Wait(seconds(60)), 0) << game.ErrorOutput();

    const std::vector<json>& trace = game.Trace();
    int waited = 0;
    for (const json& line : trace) waited += line["fields"].value("AwaitingOpponent", false);
    EXPECT_TRUE(TraceEvents(trace, "message_box").empty());
    ASSERT_EQ(trace.back()["scene"], "S_Result");
    if (host == Host::StaysSilent) {
      EXPECT_EQ(waited, 900) << "the wait runs out after 15 s of frames";
    } else {
      EXPECT_GT(waited, 0);
      EXPECT_LT(waited, 900) << "the wait ended on the host's move";
    }
    if (host == Host::SendsItsLastBlock) {
      EXPECT_EQ(trace.back()["ResultPeachNum"][1], kFinalCount) << "the verdict uses the opponent's final count";
      EXPECT_FALSE(trace.back()["fields"].contains("LinkLostNote"));
    } else {
      EXPECT_EQ(trace.back()["fields"]["LinkLostNote"], "通信が切れたため、相手のスコアは最後に届いた値です。")
          << "without the final block the count is only the last one received";
    }
  }
}

}  // namespace
