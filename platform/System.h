// Frame, start-up settings, randomness, clock, dialogs and diagnostics.
//
// Every function here runs on the game thread. Functions returning int return 0 on
// success and -1 on failure unless their comment says otherwise.
#pragma once

#include <cstdint>
#include <string>

struct PlatformConfig {
  // No visible window and no audio device: SDL's dummy drivers, a software renderer
  // drawing into memory, and no frame pacing unless Realtime is set.
  bool Headless = false;
  // Headless only: keep the 60 frames per second pace (for runs beside another process).
  bool Realtime = false;
  // Folder against which relative image and sound paths resolve; empty means search
  // the usual places (see AssetPath.h).
  std::string AssetDir;
};

// Must be called before DxLib_Init; later calls are ignored.
void SetPlatformConfig(const PlatformConfig& config);
const PlatformConfig& GetPlatformConfig();
bool IsHeadless();

// Start-up settings; each takes effect at DxLib_Init when called before it.
int SetGraphMode(int width, int height, int colourBits, int refreshRate);
int ChangeWindowMode(int windowed);
int SetAlwaysRunFlag(int keepRunning);
int SetDoubleStartValidFlag(int allowSecondCopy);
int SetMainWindowText(const char* utf8Caption);
int SetMouseDispFlag(int show);
// Pixels of this colour in images loaded afterwards become transparent (besides PNG alpha).
int SetTransColor(int red, int green, int blue);

// Opens the window (or the headless surface), the renderer, the audio device and the
// default font. Returns -1 if the window or renderer cannot be created.
int DxLib_Init();
// Releases every image, sound and text input, then closes SDL. Connections belong to the
// network part of the platform, which closes them itself (CloseAllNetWork).
int DxLib_End();

// Handles pending window events. Returns -1 once the window was closed (or a scripted
// close arrived), 0 otherwise. Never blocks.
int ProcessMessage();
// Shows the back buffer. In a window this waits for the next 1/60 s (vsync, or a timer
// where vsync is absent); headless it returns at once unless Realtime is set. Paced, it
// keeps 60 frames per second of wall time on average: after a late frame it returns at
// once, without presenting, until the game has caught up (at most a quarter second is
// made up; a longer stall is not).
int ScreenFlip();
// Clears the current draw target (the back buffer unless SetDrawScreen chose a surface)
// to black, or to see-through for a surface with alpha: all of it, ignoring the clip.
int ClearDrawScreen();
// Blocks the game thread for ms milliseconds, keeping the window alive meanwhile (see
// KeepWindowAlive). Returns -1 as soon as the window is closed, 0 after the time.
int WaitTimer(int ms);
// For long waits inside a frame (a connect, a reply, a box): handles the window's own
// events, presents the last frame again now and then and whenever the window needs it,
// and notes a close request; input events stay queued for the next ProcessMessage.
// Returns -1 once the window was closed (the wait should give up; the next
// ProcessMessage ends the loop), 0 otherwise. Never blocks; headless it only reports a
// close already requested.
int KeepWindowAlive();
// For a caller that has just blocked the game thread on purpose (a bounded network wait,
// a modal box): the next ScreenFlip does not make that time up with a burst of frames.
// Never blocks.
void NoteBlockingWait();

// Uniform integer in 0..max inclusive (max >= 0); from a generator seeded by SRand.
int GetRand(int max);
int SRand(int seed);
// A point in the generator's sequence: the seed it last took and how many outputs of its
// engine were drawn since (one GetRand draws one or more).
struct RandomPosition {
  int32_t Seed;
  uint64_t Draws;
};
RandomPosition GetRandPosition();
// Seeds the generator and skips position.Draws outputs, so that GetRand answers from then
// on as it did at that position. Takes time linear in Draws (about a millisecond a million).
int SRandAt(RandomPosition position);
// Milliseconds since an arbitrary start; wraps after about 24 days.
int GetNowCount();

// Modal error box with one OK. In a window it blocks until dismissed, keeping the window
// alive; where the system's own box cannot draw Japanese (X11, Wayland) it is drawn inside
// the game window with the game's font. A close request dismisses it. Headless it is
// recorded as a "message_box" event (in a window too) and answered at once.
int ShowErrorMessageBox(const char* utf8Caption, const char* utf8Text);
// One diagnostic line to the debug output: stderr, but only when the environment
// variable named below is set to something other than "" or "0".
constexpr const char* kDebugOutputVariable = "ORVESSA_DEBUG_OUTPUT";
void DebugOutput(const char* utf8Line);
