/*
 * Checks how a running S_Game reacts when its link drops. SetUp opens the link before it creates
 * the scene, which takes its StartLinkState at that point. The two loss tests then run to a chosen
 * FrameCount, call LinkEnded() and let the next frames notice the change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "net/link/LinkState.h"
#include "platform/EventLog.h"
#include "scene/ResultPeachNum.h"
#include "tests/game/GameDriver.h"

namespace {

// A game that starts as the host of a match whose link then drops, as the frame loop
// reports a lost direct connection.
class LostLink : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkOpened(LinkHost);
    driver = std::make_unique<GameDriver>();
    driver->OpenIris();
  }
  void TearDown() override {
    LinkEnded();
    driver.reset();
  }

  // Taking the events also empties the record, so a test drains it before the loss to count only
  // the boxes that follow.
  int MessageBoxes() {
    int boxes = 0;
    for (const nlohmann::json& event : TakeRecordedEvents()) {
      if (event.value("type", "") == "message_box") ++boxes;
    }
    return boxes;
  }

  std::unique_ptr<GameDriver> driver;
};

TEST_F(LostLink, MatchStartsWithZeroCounts) {
  EXPECT_EQ(driver->Game().StartLinkState, LinkHost);
  EXPECT_EQ(ResultPeachNum[0], 0);
  EXPECT_EQ(ResultPeachNum[1], 0);
}

TEST_F(LostLink, InsideTheMatchWindowEndsTheGameWithTheCountOfThatMoment) {
  S_Game& game = driver->Game();
  driver->RunToFrameCount(500);
  game.Field.PeachNum = 1234;
  TakeRecordedEvents();
  LinkEnded();
  driver->Frame();
  EXPECT_EQ(MessageBoxes(), 1);
  EXPECT_EQ(driver->Changes.Requested, std::vector<eScene>{eScene_Result});
  EXPECT_EQ(ResultPeachNum[0], 1234);
  EXPECT_EQ(ResultPeachNum[1], 0);
  EXPECT_EQ(game.FrameCount, 500) << "nothing else of the frame runs";
}

TEST_F(LostLink, DuringTheCountInIsNotYetAnEnd) {
  // The count-in lasts until 240, so the 20 frames after the loss end at 120, still inside it.
  driver->RunToFrameCount(100);
  TakeRecordedEvents();
  LinkEnded();
  driver->Frames(20);
  EXPECT_EQ(MessageBoxes(), 0);
  EXPECT_TRUE(driver->Changes.Requested.empty());
}

}  // namespace
