/*
 * Runs the real game scene with ReplayFeed in place of the mouse and EndWatch in place of the
 * scene manager. The feed's Begin comes before the scene's Initialize, so that the scene draws its
 * random numbers from the recorded position on.
 */
#include "scene/ReplayGame.h"

#include "platform/EventLog.h"
#include "scene/GameSettings.h"
#include "scene/ReplayFeed.h"
#include "scene/ResultPeachNum.h"
#include "scene/S_Game.h"

namespace {

constexpr std::size_t kUpdatesBetweenClockReads = 256;

class EndWatch : public ISceneChanger {
 public:
  // Ended latches, so a later request for another scene cannot undo it.
  void ChangeScene(eScene next) override { Ended = Ended || next == eScene_Result; }
  bool Ended = false;
};

}  // namespace

ReplayGameResult PlayReplayGame(const Replay& replay, std::chrono::steady_clock::time_point deadline) {
  ReplayGameResult result;
  // A replay without updates is refused as well, with the default NotPlayable.
  if (replay.TimeLimit < 1 || replay.TimeLimit > kMaxReplayTimeLimit || replay.Updates.empty()) return result;

  GameSettings settings;
  settings.TimeLimit = replay.TimeLimit;
  EndWatch watch;
  ReplayFeed feed(replay);
  feed.Begin();

  S_Game game(&watch, settings);
  game.Initialize();
  result.Ending = ReplayGameResult::ReplayEndedEarly;
  while (result.UpdatesRun < replay.Updates.size()) {
    if (watch.Ended) {
      result.Ending = ReplayGameResult::GameEndedEarly;
      break;
    }
    // The clock is read before updates 0, 256, 512 and so on, so a deadline already past runs
    // none.
    if (result.UpdatesRun % kUpdatesBetweenClockReads == 0 && std::chrono::steady_clock::now() > deadline) {
      result.Ending = ReplayGameResult::OutOfTime;
      break;
    }
    feed.FeedGameUpdate();
    game.Update();
    // The sounds the update played are recorded for a headless trace; a proof has none, and
    // a server proving game after game would keep them all.
    TakeRecordedEvents();
    ++result.UpdatesRun;
  }
  // An end in the very last update leaves the loop by its condition, with Ending still
  // ReplayEndedEarly, so it is settled here.
  if (watch.Ended && result.UpdatesRun == replay.Updates.size()) {
    result.Ending = ReplayGameResult::Finished;
    result.FinalCount = ResultPeachNum[0];
  }
  game.Finalize();
  return result;
}
