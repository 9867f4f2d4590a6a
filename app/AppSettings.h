// Everything the command line decides for one run. main builds the value once, before the
// platform starts, and it stays constant from then on: the headless driver reads its own
// part here in app/, and the scenes receive `Game` through the scene manager.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/GameSettings.h"

struct ScreenshotRequest {
  long Frame;
  std::string File;
};

struct AppSettings {
  bool Headless = false;
  bool Realtime = false;
  long Frames = -1;  // stop after this many frames; -1 runs until the window closes
  std::optional<int> Seed;
  std::string ScriptFile;
  std::string TraceFile;
  std::vector<ScreenshotRequest> Screenshots;
  std::string StartScene;  // developer option: "title", "game", "result" or "lobby"
  // Developer option: the final counts the result scene starts with (the opponent's -1
  // for score attack).
  std::optional<std::pair<int, int>> ResultPeaches;
  std::string AssetDir;
  // Developer option: one line on standard output once the first drawn frame is on screen.
  bool ReportFirstFrame = false;
  // A score-attack replay to play back instead of the title screen.
  std::string ReplayFile;
  GameSettings Game;
};
