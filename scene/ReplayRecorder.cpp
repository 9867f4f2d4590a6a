/*
 * Fills one Replay in step with the game: Begin starts it, Capture adds one sample, Finish moves
 * it out.
 */
#include "scene/ReplayRecorder.h"

#include <utility>

#include "game/RulesVersion.h"
#include "input/Input.h"
#include "platform/System.h"

void ReplayRecorder::Begin(int32_t timeLimit) {
  Recording = Replay{};
  Recording.RulesVersion = kRulesVersion;
  Recording.TimeLimit = timeLimit;
  const RandomPosition position = GetRandPosition();
  Recording.Seed = position.Seed;
  Recording.RandomDraws = position.Draws;
}

void ReplayRecorder::Capture() {
  // A press time of 2 or more in the first update means that the button went down earlier; 1 is a
  // fresh press.
  if (Recording.Updates.empty()) Recording.LeftHeldBefore = getMouseLeftPressTime() >= 2;
  Recording.Updates.push_back(ReplaySample{getMouseX(), getMouseY(), getMouseLeftPress()});
}

Replay ReplayRecorder::Finish(int32_t finalCount) {
  Recording.ClaimedScore = finalCount;
  Replay finished = std::move(Recording);
  // A moved-from Replay has unspecified contents, so an empty one takes its place.
  Recording = Replay{};
  return finished;
}
