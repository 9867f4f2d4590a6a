#include "app/FrameLoop.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>

#include "app/FrameSteps.h"
#include "app/HeadlessFiles.h"
#include "app/ReplayFile.h"
#include "app/StartupSettings.h"
#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "scene/LobbyScene.h"
#include "scene/ReplayFeed.h"
#include "scene/ResultPeachNum.h"
#include "scene/S_Start.h"
#include "scene/SceneMgr.h"

namespace {

eScene StartSceneFromName(const std::string& name) {
  if (name == "game") return eScene_Game;
  if (name == "result") return eScene_Result;
  if (name == "lobby" && HasLobbyScene()) return eScene_ConnectEntry;
  return eScene_None;
}

// Tracks which scene runs in each frame and the frame it became current, for scripts
// anchored to a scene.
struct SceneClock {
  std::string Running;
  long StartFrame = 0;

  void BeginFrame(long frame, const SceneMgr& scenes) {
    if (scenes.Pending() != eScene_None) {
      Running = SceneClassName(scenes.Pending());
      StartFrame = frame;
    } else if (Running.empty()) {
      Running = scenes.Current().ClassName();
      StartFrame = frame;
    }
  }
};

// What the settings decide outside the scenes, before the platform starts: the platform's
// mode and asset folder, the random seed, and the developer option's final counts.
void ApplySettings(const AppSettings& settings) {
  PlatformConfig config;
  config.Headless = settings.Headless;
  config.Realtime = settings.Realtime;
  config.AssetDir = settings.AssetDir;
  SetPlatformConfig(config);
  if (settings.ResultPeaches) {
    ResultPeachNum[0] = settings.ResultPeaches->first;
    ResultPeachNum[1] = settings.ResultPeaches->second;
  }
  SRand(settings.Seed ? *settings.Seed : static_cast<int>(std::time(nullptr)));
}

void SaveScreenshots(const AppSettings& settings, long frame) {
  for (const ScreenshotRequest& shot : settings.Screenshots) {
    if (shot.Frame == frame && SaveDrawScreenPNG(shot.File.c_str()) != 0) {
      std::fprintf(stderr, "orvessa: cannot save the screenshot %s\n", shot.File.c_str());
    }
  }
}

// The flip at the top of frame 1 is the first to show a drawn frame: the one of frame 0
// shows the empty screen. Measured from RunGame's start, so the program's loading before
// main is not in it.
void ReportFirstFrame(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("first frame presented after %.1f ms\n", elapsed.count());
  std::fflush(stdout);
}

// Until the window closes, the platform fails, or the frame limit is reached. With a
// replay, its samples replace the mouse in every game-scene update, and an idle pointer
// in every other.
void RunFrames(const AppSettings& settings, SceneMgr& scenes, HeadlessFiles& files, ReplayFeed* replay,
               std::chrono::steady_clock::time_point start) {
  SceneClock clock;
  for (long frame = 0; settings.Frames < 0 || frame < settings.Frames; ++frame) {
    clock.BeginFrame(frame, scenes);
    if (files.Script) files.Script->ApplyDueEvents(frame, clock.Running, clock.StartFrame);

    if (ScreenFlip() != 0) break;
    if (frame == 1 && settings.ReportFirstFrame) ReportFirstFrame(start);
    if (ProcessMessage() != 0) break;
    if (ClearDrawScreen() != 0) break;
    if (!RefreshInput()) break;
    if (replay != nullptr) {
      if (clock.Running == SceneClassName(eScene_Game)) {
        replay->FeedGameUpdate();
      } else {
        replay->FeedIdle();
      }
    }
    ServiceLinks();
    scenes.Update();
    scenes.Draw();

    // Events are kept only for the trace; without one they would pile up for the whole run.
    if (files.Trace) {
      files.Trace->WriteFrame(frame, scenes);
    } else {
      TakeRecordedEvents();
    }
    SaveScreenshots(settings, frame);
  }
}

}  // namespace

int RunGame(const AppSettings& settings) {
  const auto began = std::chrono::steady_clock::now();
  std::optional<HeadlessFiles> files = OpenHeadlessFiles(settings);
  if (!files) return 1;
  std::optional<Replay> replay;
  if (!settings.ReplayFile.empty()) {
    replay = LoadReplayFile(settings.ReplayFile);
    if (!replay) return 1;
  }
  GameSettings game = settings.Game;
  if (replay) game.TimeLimit = replay->TimeLimit;
  ApplySettings(settings);

  // The title's pictures decode while the window opens; the first frame waits for them.
  if (!replay && StartSceneFromName(settings.StartScene) == eScene_None) {
    for (const char* picture : {kTitlePicture, kTitleMaskPicture, kTitlePeachPicture}) PrefetchGraph(picture);
  }
  ApplyPreInitSettings();
  if (DxLib_Init() != 0) {
    std::fprintf(stderr, "orvessa: the window could not be opened\n");
    return 1;
  }
  ApplyPostInitSettings();

  SceneMgr scenes(game);
  scenes.Initialize();
  std::optional<ReplayFeed> feed;
  if (replay) {
    scenes.ChangeScene(eScene_Game);
    // After the title scene drew its random numbers: the game scene starts from the
    // replay's.
    feed.emplace(*replay);
    feed->Begin();
  } else if (const eScene start = StartSceneFromName(settings.StartScene); start != eScene_None) {
    scenes.ChangeScene(start);
  }
  RunFrames(settings, scenes, *files, feed ? &*feed : nullptr, began);

  EndScenes(scenes);
  DxLib_End();
  return 0;
}
