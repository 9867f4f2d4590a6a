#include "scene/ReplayFeed.h"

#include "input/Input.h"
#include "platform/System.h"

void ReplayFeed::Begin() {
  SRandAt(RandomPosition{Recorded.Seed, Recorded.RandomDraws});
  Next = 0;
  // A button held from the click that started the game is not a fresh press in the
  // first update.
  LeftPressTime = Recorded.LeftHeldBefore ? 1 : 0;
}

bool ReplayFeed::FeedGameUpdate() {
  if (Next >= Recorded.Updates.size()) {
    FeedIdle();
    return false;
  }
  const ReplaySample& sample = Recorded.Updates[Next++];
  LeftPressTime = sample.LeftDown ? LeftPressTime + 1 : 0;
  gpReplaceMouse(sample.X, sample.Y, LeftPressTime);
  return true;
}

void ReplayFeed::FeedIdle() {
  LeftPressTime = 0;
  gpReplaceMouse(-1, -1, 0);
}
