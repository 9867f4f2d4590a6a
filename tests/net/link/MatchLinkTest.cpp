// The match block's bytes and the link layer over a real loopback connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/link/LinkLayer.h"
#include "net/link/LinkState.h"
#include "net/link/MatchBlockBytes.h"
#include "platform/EventLog.h"
#include "platform/Network.h"
#include "RawBlockPeer.h"

namespace {

// All five arguments are plain integers in the order of the fields, so the compiler will not
// notice two that are swapped.
MatchBlock Block(int32_t frame, int32_t stolen, int32_t taken, int32_t peaches, int32_t attack) {
  MatchBlock block;
  block.FrameCount = frame;
  block.StolenPeach = stolen;
  block.TakenId = taken;
  block.PeachNum = peaches;
  block.AttackId = attack;
  return block;
}

TEST(MatchBlockBytes, FieldsAreLittleEndianAtFixedOffsetsAndTheRestIsZero) {
  // The values make byte order and sign visible: 0x01020304 has four different bytes, -2 becomes
  // FE FF FF FF, and 123456789 is 0x075BCD15, stored as 15 CD 5B 07.
  MatchBlock block = Block(0x01020304, -2, 7, 123456789, -1);
  // Both the reserved field and the output buffer start out filled with non-zero bytes. The zeros
  // found after byte 20 can then only come from the encoder writing them, neither copied from the
  // block nor left over.
  std::memset(block.Reserved, 0xAB, sizeof(block.Reserved));
  unsigned char bytes[MatchBlockSize];
  std::memset(bytes, 0xCD, sizeof(bytes));
  EncodeMatchBlock(block, bytes);
  const unsigned char head[20] = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 7,    0,
                                  0,    0,    0x15, 0xCD, 0x5B, 0x07, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(bytes, head, sizeof(head)), 0);
  for (int i = 20; i < MatchBlockSize; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

  bytes[100] = 0x55;  // reserved bytes from a peer are ignored
  const MatchBlock back = DecodeMatchBlock(bytes);
  EXPECT_EQ(back.FrameCount, 0x01020304);
  EXPECT_EQ(back.StolenPeach, -2);
  EXPECT_EQ(back.TakenId, 7);
  EXPECT_EQ(back.PeachNum, 123456789);
  EXPECT_EQ(back.AttackId, -1);
  // The five fields take the first 20 bytes, so byte 100, changed above, is Reserved[80]. Decoding
  // must leave it zero.
  EXPECT_EQ(back.Reserved[80], 0);
}

TEST(MatchBlockBytes, TheStartBlockCarriesNothing) {
  const MatchBlock start = StartBlock();
  EXPECT_EQ(start.FrameCount, 0);
  EXPECT_EQ(start.StolenPeach, 0);
  // Nothing taken is -1 and not 0, because 0 is a real id: the process tests use it for the
  // PeachTree.
  EXPECT_EQ(start.TakenId, -1);
  EXPECT_EQ(start.PeachNum, 0);
  EXPECT_EQ(start.AttackId, -1);
}


// The condition is called again every 2 ms until it first holds, and not after that, so it may
// have side effects such as accepting a connection.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// This program holds the link (LinkHandle); Peer is the other end, read and written raw.
class LinkLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listening on port 0 lets the system pick a free port, which is why the next line has to ask
    // for its number.
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    ASSERT_TRUE(Peer.Connect(GetListenNetWorkPort(), std::chrono::seconds(5)));
    int accepted = -1;
    // The lambda keeps the handle as well as testing it, as an accepted connection is reported by
    // only one call.
    ASSERT_TRUE(Eventually([&] { return (accepted = GetNewAcceptNetWork()) != -1; }));
    StopListenNetWork();
    LinkOpened(LinkHost, accepted);
    // Whatever was recorded during the setup is thrown away, so the event counts in the tests
    // start from zero.
    TakeRecordedEvents();
  }
  void TearDown() override {
    // CloseLink sets LinkHandle to -1, so a test that closed the link itself does not have its
    // handle closed a second time here.
    if (LinkHandle != -1) CloseNetWork(LinkHandle);
    // TearDown also runs when an assertion in SetUp fails, possibly before the listener was
    // stopped there.
    StopListenNetWork();
    LinkEnded();
  }

  // A smaller count sends only the front of the encoded block; it must not exceed MatchBlockSize,
  // the size of the buffer.
  void PeerSends(const MatchBlock& block, int bytes = MatchBlockSize) {
    unsigned char raw[MatchBlockSize];
    EncodeMatchBlock(block, raw);
    ASSERT_TRUE(Peer.SendBytes(raw, bytes));
  }
  // The unread total must match exactly, so bytes still pending from earlier sends have to be
  // counted in. A failed assertion leaves only this helper, and the calling test runs on.
  void WaitPending(int bytes) {
    ASSERT_TRUE(Eventually([&] { return GetNetWorkDataLength(LinkHandle) == bytes; }));
  }

  RawBlockPeer Peer;
};

TEST_F(LinkLayerTest, PollTakesOnlyWholeBlocksOneAtATime) {
  MatchBlock got;
  EXPECT_EQ(PollBlock(got), 1) << "nothing has arrived";

  PeerSends(Block(240, 0, -1, 10, 11), MatchBlockSize - 1);
  WaitPending(MatchBlockSize - 1);
  EXPECT_EQ(PollBlock(got), 1) << "1459 bytes are not a block";
  EXPECT_EQ(WaitingBlocks(), 0);
  EXPECT_EQ(GetNetWorkDataLength(LinkHandle), MatchBlockSize - 1) << "and nothing was read";

  const unsigned char last = 0;  // the first block's final reserved byte
  // This byte completes the first block, and a whole second one follows it, so 2920 bytes are
  // waiting: two blocks back to back with nothing between them.
  ASSERT_TRUE(Peer.SendBytes(&last, 1));
  PeerSends(Block(241, 5, 3, 20, -1));
  WaitPending(2 * MatchBlockSize);
  EXPECT_EQ(WaitingBlocks(), 2);

  ASSERT_EQ(PollBlock(got), 0);
  EXPECT_EQ(got.FrameCount, 240);
  EXPECT_EQ(got.AttackId, 11);
  EXPECT_EQ(GetNetWorkDataLength(LinkHandle), MatchBlockSize) << "one block per call";
  EXPECT_EQ(WaitingBlocks(), 1);
  ASSERT_EQ(PollBlock(got), 0);
  EXPECT_EQ(got.FrameCount, 241);
  EXPECT_EQ(got.StolenPeach, 5);
  EXPECT_EQ(got.TakenId, 3);
  EXPECT_EQ(PollBlock(got), 1);

  const auto events = TakeRecordedEvents();
  // Five polls were made, but only the two that returned a block recorded an event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], (nlohmann::json{{"type", "block_received"},
                                       {"FrameCount", 241},
                                       {"StolenPeach", 5},
                                       {"TakenId", 3},
                                       {"PeachNum", 20},
                                       {"AttackId", -1}}));
}

TEST_F(LinkLayerTest, SendPutsBareBlocksOnTheWire) {
  // Both blocks are sent before either is read. Any extra header or length on the wire would shift
  // the fields of the blocks read back.
  SendBlock(Block(300, 100, -1, 4321, 19));
  SendBlock(StartBlock());
  const auto first = Peer.ReceiveBlock(std::chrono::seconds(5));
  const auto second = Peer.ReceiveBlock(std::chrono::seconds(5));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->FrameCount, 300);
  EXPECT_EQ(first->StolenPeach, 100);
  EXPECT_EQ(first->TakenId, -1);
  EXPECT_EQ(first->PeachNum, 4321);
  EXPECT_EQ(first->AttackId, 19);
  EXPECT_EQ(second->AttackId, -1);

  const auto events = TakeRecordedEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["type"], "block_sent");
  EXPECT_EQ(events[0]["AttackId"], 19);
}

TEST_F(LinkLayerTest, RecvWaitsForABlockOnItsWay) {
  // The thread touches only Peer, while the link layer is used from the test's own thread. It must
  // be joined before the test ends, since destroying a running std::thread ends the program.
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer.SendBlock(Block(0, 0, -1, 0, -1));
  });
  MatchBlock got;
  const int result = RecvBlock(got);
  host.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(got.TakenId, -1);
}

TEST_F(LinkLayerTest, RecvGivesUpOnASilentPeerAfterTenSeconds) {
  MatchBlock got;
  const auto before = std::chrono::steady_clock::now();
  // Giving up returns 1, the same as nothing having arrived, and not the -1 of a closed link.
  EXPECT_EQ(RecvBlock(got), 1);
  const auto waited = std::chrono::steady_clock::now() - before;
  // The millisecond clock and the test's own clock tick apart by up to a millisecond.
  EXPECT_GE(waited, std::chrono::milliseconds(kRecvBlockWaitMs - 5));
  EXPECT_LT(waited, std::chrono::milliseconds(kRecvBlockWaitMs + 5000));
}

TEST_F(LinkLayerTest, CloseLinkClosesOnceAndThenEverythingIsIdle) {
  // The number is kept because CloseLink clears LinkHandle, and the platform must still be asked
  // about the old connection.
  const int handle = LinkHandle;
  EXPECT_EQ(CloseLink(), 0);
  EXPECT_EQ(LinkHandle, -1);
  EXPECT_EQ(LinkState, LinkClosed);
  EXPECT_EQ(GetNetWorkDataLength(handle), -1) << "the connection is closed";
  EXPECT_EQ(CloseLink(), -1);

  MatchBlock got;
  EXPECT_EQ(PollBlock(got), -1);
  EXPECT_EQ(RecvBlock(got), -1);
  EXPECT_EQ(WaitingBlocks(), -1) << "no block can come any more";
  SendBlock(StartBlock());
  EXPECT_TRUE(TakeRecordedEvents().empty()) << "nothing is sent without a link";
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(Peer.ReceiveBlock(std::chrono::seconds(5)));
  // The receive may wait 5 seconds, so returning in under 4 shows that it saw the connection end
  // and did not just time out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4))
      << "the peer sees the connection end";
}

TEST(LinkLayerWithoutDirectLink, ALinkWithNoConnectionLeftStillCloses) {
  // A relay link whose connection ended by itself: closing must not leave it open.
  LinkOpened(LinkGuest);
  MatchBlock got;
  // The two calls differ here: PollBlock still says nothing has come yet, and only the -1 of
  // WaitingBlocks tells that nothing will.
  EXPECT_EQ(PollBlock(got), 1);
  EXPECT_EQ(WaitingBlocks(), -1) << "an ended relay connection with nothing queued brings no more";
  // The result is 0 because the link was still open, even with no connection behind it; closing an
  // already closed link gives -1.
  EXPECT_EQ(CloseLink(), 0);
  EXPECT_EQ(LinkState, LinkClosed);
}

}  // namespace
