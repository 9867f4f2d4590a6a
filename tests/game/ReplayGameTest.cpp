// The replay of a real game, played again through a scene of its own: the count it reaches
// is the game's, and every change to the input or the length shows.
#include <gtest/gtest.h>

#include <chrono>

#include "net/wire/ReplayCodec.h"
#include "platform/EventLog.h"
#include "scene/FinishedReplay.h"
#include "scene/ReplayGame.h"
#include "tests/game/BusyGame.h"

namespace {

std::chrono::steady_clock::time_point Later() { return std::chrono::steady_clock::now() + std::chrono::minutes(1); }

class ReplayGame : public ::testing::Test {
 protected:
  // Plays the busy game once for the whole suite, as it takes over eleven thousand updates.
  // Recorded is a copy because later tests forget or replace what FinishedReplay() returns; tests
  // that change a replay work on their own copy.
  static void SetUpTestSuite() {
    GameDriver driver;
    Count = PlayBusyGame(driver);
    ASSERT_NE(FinishedReplay(), nullptr);
    Recorded = *FinishedReplay();
  }
  static inline int32_t Count = 0;
  static inline Replay Recorded;
};

TEST_F(ReplayGame, RecordsTheWholeGameWithItsCount) {
  EXPECT_EQ(Recorded.ClaimedScore, Count);
  EXPECT_GT(Count, 10000) << "the busy game bought buildings";
  EXPECT_EQ(Recorded.TimeLimit, 180);
  // 31 opening updates, 240 of count-in, 180 * 60 = 10800 of play, 120 after it and 31 while the
  // iris closes make 11222.
  EXPECT_EQ(Recorded.Updates.size(), 11222u);
  const std::string bytes = EncodeReplay(Recorded);
  ASSERT_FALSE(bytes.empty());
  RecordProperty("replay_bytes", static_cast<int>(bytes.size()));
  EXPECT_LT(bytes.size(), 16 * 1024u);
}

TEST_F(ReplayGame, PlayedAgainReachesTheSameCountAndRecordsTheSameGame) {
  // Without this, the recording left by the first game could pass for the one this run has to
  // make.
  ForgetFinishedReplay();
  TakeRecordedEvents();
  const ReplayGameResult result = PlayReplayGame(Recorded, Later());
  // A server proving game after game keeps none of the sounds' trace events.
  EXPECT_LT(TakeRecordedEvents().size(), 10u);
  EXPECT_EQ(result.Ending, ReplayGameResult::Finished);
  EXPECT_EQ(result.FinalCount, Count);
  EXPECT_EQ(result.UpdatesRun, Recorded.Updates.size());
  ASSERT_NE(FinishedReplay(), nullptr);
  EXPECT_EQ(*FinishedReplay(), Recorded);
}

TEST_F(ReplayGame, ChangedInputOrLengthShows) {
  // The first click of play moved off the peach.
  Replay movedClick = Recorded;
  // Index 31 + 240 = 271 is the first update of play; clicks in the count-in before it pay
  // nothing. The whole press is moved, so no part of it lands on the peach.
  for (std::size_t i = 31 + 240; i < movedClick.Updates.size(); ++i) {
    if (!movedClick.Updates[i].LeftDown) continue;
    for (std::size_t j = i; movedClick.Updates[j].LeftDown; ++j) movedClick.Updates[j].X = 170;
    break;
  }
  Replay shorter = Recorded;
  // The scene asks for the result only in its last update, so here the input runs out first.
  shorter.Updates.pop_back();
  Replay longer = Recorded;
  longer.Updates.push_back(longer.Updates.back());
  Replay noTime = Recorded;
  noTime.TimeLimit = 0;

  struct Case {
    const char* What;
    // A reference, so the replays above must outlive the table.
    const Replay& Input;
    ReplayGameResult::Outcome Ending;
  };
  const Case cases[] = {
      {"one click moved", movedClick, ReplayGameResult::Finished},
      {"one update short", shorter, ReplayGameResult::ReplayEndedEarly},
      {"one update more", longer, ReplayGameResult::GameEndedEarly},
      {"no play time", noTime, ReplayGameResult::NotPlayable},
  };
  for (const Case& c : cases) {
    const ReplayGameResult result = PlayReplayGame(c.Input, Later());
    EXPECT_EQ(result.Ending, c.Ending) << c.What;
    if (result.Ending == ReplayGameResult::Finished) {
      EXPECT_LT(result.FinalCount, Count) << c.What;
    }
  }
  // The deadline has already passed, so even the complete recording does not finish.
  EXPECT_EQ(PlayReplayGame(Recorded, std::chrono::steady_clock::now()).Ending, ReplayGameResult::OutOfTime);
}

}  // namespace
