#include "app/FrameLoop.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "app/InputScript.h"
#include "app/StartupSettings.h"
#include "app/TraceWriter.h"
#include "input/Input.h"
#include "net/RankingServer.h"
#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "scene/GameTimeLimit.h"
#include "scene/ResultPeachNum.h"
#include "scene/SceneMgr.h"
#if ORVESSA_ONLINE
#include "net/DirectLink.h"
#include "net/LinkWatch.h"
#include "net/RelayEndpoint.h"
#include "net/relay/MatchListener.h"
#endif

namespace {

eScene StartSceneFromName(const std::string& name) {
  if (name == "game") return eScene_Game;
  if (name == "result") return eScene_Result;
#if ORVESSA_ONLINE
  if (name == "lobby") return eScene_ConnectEntry;
#endif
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

}  // namespace

int RunGame(const AppOptions& options) {
  std::unique_ptr<ScriptPlayer> script;
  if (!options.ScriptFile.empty()) {
    InputScript parsed = LoadInputScript(options.ScriptFile);
    if (!parsed.Error.empty()) {
      std::fprintf(stderr, "orvessa: script %s: %s\n", options.ScriptFile.c_str(),
                   parsed.Error.c_str());
      return 1;
    }
    script = std::make_unique<ScriptPlayer>(std::move(parsed));
  }
  std::unique_ptr<TraceWriter> trace;
  if (!options.TraceFile.empty()) {
    trace = std::make_unique<TraceWriter>(options.TraceFile);
    if (!trace->Ok()) {
      std::fprintf(stderr, "orvessa: cannot write the trace %s\n", options.TraceFile.c_str());
      return 1;
    }
  }

  PlatformConfig config;
  config.Headless = options.Headless;
  config.Realtime = options.Realtime;
  config.AssetDir = options.AssetDir;
  SetPlatformConfig(config);
  SetRankingServer(options.Ranking);
  GameTimeLimit = options.TimeLimit;
#if ORVESSA_ONLINE
  LinkPort = options.LinkPort;
  if (!options.RelayEndpoint.empty()) SetRelayEndpoint(options.RelayEndpoint);
#endif
  if (options.ResultPeaches) {
    ResultPeachNum[0] = options.ResultPeaches->first;
    ResultPeachNum[1] = options.ResultPeaches->second;
  }
  SRand(options.Seed ? *options.Seed : static_cast<int>(std::time(nullptr)));

  ApplyPreInitSettings();
  if (DxLib_Init() != 0) {
    std::fprintf(stderr, "orvessa: the window could not be opened\n");
    return 1;
  }
  ApplyPostInitSettings();

  SceneMgr scenes;
  scenes.Initialize();
  if (const eScene start = StartSceneFromName(options.StartScene); start != eScene_None) {
    scenes.ChangeScene(start);
  }

  SceneClock clock;
  for (long frame = 0; options.Frames < 0 || frame < options.Frames; ++frame) {
    clock.BeginFrame(frame, scenes);
    if (script) script->ApplyDueEvents(frame, clock.Running, clock.StartFrame);

    if (ScreenFlip() != 0) break;
    if (ProcessMessage() != 0) break;
    if (ClearDrawScreen() != 0) break;
#if ORVESSA_ONLINE
    gpUpdateKey();
#else
    if (gpUpdateKey() != 0) break;
#endif
    if (gpUpdateMouse() != 0) break;
#if ORVESSA_ONLINE
    WatchLostConnection();
    ServiceRelay();
#endif
    scenes.Update();
    scenes.Draw();

    // Events are kept only for the trace; without one they would pile up for the whole run.
    if (trace) {
      trace->WriteFrame(frame, scenes);
    } else {
      TakeRecordedEvents();
    }
    for (const ScreenshotRequest& shot : options.Screenshots) {
      if (shot.Frame == frame && SaveDrawScreenPNG(shot.File.c_str()) != 0) {
        std::fprintf(stderr, "orvessa: cannot save the screenshot %s\n", shot.File.c_str());
      }
    }
  }

#if !ORVESSA_ONLINE
  scenes.Finalize();
#endif
  DxLib_End();
  return 0;
}
