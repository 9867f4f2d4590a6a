// What the command line asks of this run.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/RankingServer.h"

struct ScreenshotRequest {
  long Frame;
  std::string File;
};

struct AppOptions {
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
  RankingServer Ranking;  // where score-attack results are sent
  int LinkPort = 55055;   // the direct link's TCP port (online build)
  int TimeLimit = 180;    // developer option: play time of a game in seconds
  std::string RelayEndpoint;  // the relay's name server HOST:PORT; empty: the build setting
};
