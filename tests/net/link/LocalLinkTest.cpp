// The in-process link of a practice match: the link layer carries blocks over it both
// ways in order, a side that stops taking blocks costs a bounded mailbox, and closing it
// leaves the link closed.
#include <gtest/gtest.h>

#include "net/link/LinkLayer.h"
#include "net/link/LinkState.h"
#include "net/link/LocalLink.h"
#include "platform/EventLog.h"

namespace {

// The other fields are worked out from the frame, so a block with mixed-up contents shows: frame
// 1240 gives PeachNum 3720 and AttackId 0.
MatchBlock Numbered(int32_t frame) {
  MatchBlock block;
  block.FrameCount = frame;
  block.PeachNum = frame * 3;
  block.AttackId = frame % 20;
  return block;
}

class LocalLinkLayer : public ::testing::Test {
 protected:
  // The link layer gets the near end, while the tests act as the opponent by calling the far end
  // directly.
  void SetUp() override { OpenLocalLink(Link.Near); }
  void TearDown() override {
    // The result is ignored because a test may already have closed the link, and a second close
    // returns -1.
    CloseLink();
    TakeRecordedEvents();
  }
  LocalLink Link;
};

TEST_F(LocalLinkLayer, CarriesBlocksBothWaysInOrderWithoutWaiting) {
  EXPECT_EQ(LinkState, LinkHost);
  // An in-process link has no network handle, so a handle of -1 does not by itself mean that the
  // link is closed.
  EXPECT_EQ(LinkHandle, -1);
  EXPECT_TRUE(LinkCarriesBlocks());
  MatchBlock taken;
  EXPECT_EQ(PollBlock(taken), 1) << "nothing sent yet";
  EXPECT_EQ(RecvBlock(taken), 1) << "the waiting receive does not wait for an in-process peer";

  for (int32_t frame = 240; frame < 243; ++frame) {
    SendBlock(Numbered(frame));
    // The offset of 1000 tells the directions apart: a block handed back to its own sender would
    // read 240 where 1240 is expected.
    EXPECT_TRUE(Link.Far.Send(Numbered(frame + 1000)));
  }
  for (int32_t frame = 240; frame < 243; ++frame) {
    ASSERT_TRUE(Link.Far.Take(taken));
    EXPECT_EQ(taken.FrameCount, frame);
    EXPECT_EQ(taken.AttackId, frame % 20);
    ASSERT_EQ(PollBlock(taken), 0);
    EXPECT_EQ(taken.FrameCount, frame + 1000);
    EXPECT_EQ(taken.PeachNum, (frame + 1000) * 3);
  }
  EXPECT_FALSE(Link.Far.Take(taken));
  EXPECT_EQ(PollBlock(taken), 1);
}

TEST_F(LocalLinkLayer, ASideThatTakesNothingFillsItsMailboxAndNoMore) {
  // Nothing polls during this loop, so each block stays queued until the mailbox holds exactly
  // kMailboxBlocks.
  for (int32_t frame = 0; frame < static_cast<int32_t>(LocalLinkEnd::kMailboxBlocks); ++frame) {
    ASSERT_TRUE(Link.Far.Send(Numbered(frame))) << frame;
  }
  EXPECT_FALSE(Link.Far.Send(Numbered(-1))) << "the full mailbox drops the block";
  MatchBlock taken;
  ASSERT_EQ(PollBlock(taken), 0);
  EXPECT_EQ(taken.FrameCount, 0) << "the oldest first, the dropped one never";
  EXPECT_TRUE(Link.Far.Send(Numbered(9999))) << "room again once one is taken";
  int32_t last = -1;
  while (PollBlock(taken) == 0) last = taken.FrameCount;
  EXPECT_EQ(last, 9999);
}

TEST_F(LocalLinkLayer, ClosingEndsTheLinkAndSendsNothingMore) {
  EXPECT_EQ(CloseLink(), 0);
  EXPECT_EQ(LinkState, LinkClosed);
  EXPECT_EQ(OpenLocalEnd(), nullptr);
  EXPECT_FALSE(LinkCarriesBlocks());
  SendBlock(Numbered(1));
  MatchBlock taken;
  EXPECT_FALSE(Link.Far.Take(taken));
  // A closed link answers -1, while an open one with nothing queued answers 1.
  EXPECT_EQ(PollBlock(taken), -1);
  EXPECT_EQ(CloseLink(), -1);
}

}  // namespace
