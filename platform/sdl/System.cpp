// Start-up settings, DxLib_Init/DxLib_End and the per-frame calls of System.h.
#include "platform/System.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sdl/DecodeWorkers.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/FontStore.h"
#include "platform/sdl/FramePacer.h"
#include "platform/sdl/ImageStore.h"
#include "platform/sdl/Internal.h"
#include "platform/sdl/SdlFirstUse.h"
#include "platform/sdl/TextDrawing.h"

namespace {

constexpr double kFramesPerSecond = 60.0;
// Lets vsync at 60 Hz set the pace while the timer still caps the average rate.
constexpr auto kVsyncSlack = std::chrono::milliseconds(4);

// A window that has not answered its events for a few seconds looks dead to the desktop;
// waits inside a frame look after it in slices this long.
constexpr auto kKeepAliveSlice = std::chrono::milliseconds(16);
// While the game waits, the last frame goes out again this often (and whenever the
// window was uncovered or resized), so that the window always has a picture.
constexpr auto kKeepAlivePresentInterval = std::chrono::milliseconds(100);

struct SystemState {
  PlatformConfig Config;
  bool Started = false;
  bool QuitRequested = false;
  DisplaySettings Display;
  std::string Caption;
  FramePacer Pacer{kFramesPerSecond};
  FramePacer::Clock::time_point LastKeptAlive{};
  long Flips = 0;
};

SystemState& State() {
  static SystemState state;
  return state;
}

void UseDummyDrivers() {
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
}

bool Paced() { return !State().Config.Headless || State().Config.Realtime; }

class SteadyFrameClock : public FrameClock {
 public:
  FramePacer::Clock::time_point Now() override { return FramePacer::Clock::now(); }
  void SleepUntil(FramePacer::Clock::time_point when) override { std::this_thread::sleep_until(when); }
};

FrameClock*& InjectedFrameClock() {
  static FrameClock* clock = nullptr;
  return clock;
}

FrameClock& CurrentFrameClock() {
  static SteadyFrameClock steady;
  FrameClock* injected = InjectedFrameClock();
  return injected ? *injected : steady;
}

}  // namespace

void SetPlatformConfig(const PlatformConfig& config) {
  if (!State().Started) State().Config = config;
}

const PlatformConfig& GetPlatformConfig() { return State().Config; }

bool IsHeadless() { return State().Config.Headless; }

int SetGraphMode(int width, int height, int /*colourBits*/, int /*refreshRate*/) {
  if (State().Started || width <= 0 || height <= 0) return -1;
  State().Display.Width = width;
  State().Display.Height = height;
  return 0;
}

int ChangeWindowMode(int windowed) {
  State().Display.Windowed = windowed != 0;
  return 0;
}

// SDL keeps running and keeps its sockets going while the window is inactive.
int SetAlwaysRunFlag(int /*keepRunning*/) { return 0; }

// Nothing stops a second copy under SDL.
int SetDoubleStartValidFlag(int /*allowSecondCopy*/) { return 0; }

int SetMainWindowText(const char* utf8Caption) {
  State().Caption = utf8Caption ? utf8Caption : "";
  SetDisplayCaption(State().Caption.c_str());
  return 0;
}

int SetMouseDispFlag(int show) {
  State().Display.ShowCursor = show != 0;
  SetDisplayCursorVisible(show != 0);
  return 0;
}

int DxLib_Init() {
  SystemState& state = State();
  if (state.Started) return 0;
  // Before the threads that the start-up runs beside this one.
  SettleSdlFirstUse();
  if (state.Config.Headless) UseDummyDrivers();
  // No SDL timers are used: their subsystem would only start a thread that waits.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "orvessa: cannot start SDL: %s\n", SDL_GetError());
    return -1;
  }
  // While one thread is inside the dynamic loader, no other thread can load a library or
  // start a thread: SDL (which loads libudev as it starts) and the picture decoding threads
  // come before the font's library.
  StartDecodeWorkers();
  // Text failing leaves a textless game, not a dead one. The font opens on a thread of its
  // own while the window opens here.
  OpenFonts();
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  state.Display.Caption = state.Caption.c_str();
  if (!OpenDisplay(state.Display, state.Config.Headless)) {
    CloseFonts();
    StopDecodeWorkers();
    IMG_Quit();
    SDL_Quit();
    return -1;
  }
  state.Started = true;
  state.QuitRequested = false;
  state.Flips = 0;
  state.Pacer = FramePacer(kFramesPerSecond);
  if (DisplayHasVsyncAt60()) state.Pacer.SetSlack(kVsyncSlack);
  ResetDrawState();
  // Sound failing leaves a silent game, not a dead one.
  OpenSoundDevice();
  return 0;
}

int DxLib_End() {
  SystemState& state = State();
  if (!state.Started) return -1;
  ReleaseAllKeyInputs();
  CloseSoundDevice();
  ReleaseTextCache();
  CloseFonts();
  ReleaseAllGraphs();
  StopDecodeWorkers();
  ReleaseDrawPipeline();
  CloseDisplay();
  IMG_Quit();
  SDL_Quit();
  state.Started = false;
  return 0;
}

void RequestQuit() { State().QuitRequested = true; }

void SetFrameClock(FrameClock* clock) { InjectedFrameClock() = clock; }

void NoteBlockingWait() { State().Pacer.Resync(); }

int ProcessMessage() {
  SystemState& state = State();
  if (!state.Started) return -1;
  BeginInputFrame();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) state.QuitRequested = true;
    if (IsFullscreenToggle(event)) {
      ToggleDisplayFullscreen();
      continue;
    }
    HandleInputEvent(event);
    HandleTextInputEvent(event);
  }
  EndInputFrame();
  PollSoundLoads();
  return state.QuitRequested ? -1 : 0;
}

int ScreenFlip() {
  SystemState& state = State();
  if (!state.Started) return -1;
  bool present = true;
  if (Paced()) {
    FrameClock& clock = CurrentFrameClock();
    const FramePacer::Turn turn = state.Pacer.Schedule(clock.Now());
    clock.SleepUntil(turn.ShowAt);
    present = turn.Present;
  }
  EndFrameDrawing();
  if (present) PresentBackBuffer();
  RestoreDrawTarget();
  // The first flip shows the empty screen the game starts with, the second its first
  // picture; the device starts opening once the frame after it is drawn, so that neither
  // of the first two pictures shares the machine with loading the mixer.
  if (++state.Flips == 3) StartSoundDevice();
  return 0;
}

int KeepWindowAlive() {
  SystemState& state = State();
  // Before DxLib_Init there is no window to keep and none that was closed.
  if (!state.Started) return 0;
  if (state.Config.Headless) return state.QuitRequested ? -1 : 0;
  SDL_PumpEvents();
  // Only the window's own events: input stays queued, in order, for the next frame.
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) state.QuitRequested = true;
  bool exposed = false;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
    HandleInputEvent(event);
    HandleTextInputEvent(event);
    exposed = exposed || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
  }
  const auto now = FramePacer::Clock::now();
  if (exposed || now - state.LastKeptAlive >= kKeepAlivePresentInterval) {
    SettleHeldBackDraws();
    PresentShownFrameAgain();
    RestoreDrawTarget();
    state.LastKeptAlive = now;
  }
  return state.QuitRequested ? -1 : 0;
}

int WaitTimer(int ms) {
  NoteBlockingWait();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  for (;;) {
    if (KeepWindowAlive() != 0) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return 0;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kKeepAliveSlice));
  }
}

int GetNowCount() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<int>(elapsed.count() & 0x7FFFFFFF);
}
