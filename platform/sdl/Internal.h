// Hooks between the parts of the SDL platform. Not for use outside platform/.
#pragma once

#include "platform/sdl/FramePacer.h"

union SDL_Event;

// Input devices: every window event goes through here, as do injected ones.
void HandleInputEvent(const SDL_Event& event);
// Called once per ProcessMessage before events are read: releases keys pressed by a
// script in the previous frame.
void BeginInputFrame();
// Called once per ProcessMessage after the events are read: fixes what this frame's key
// and button reads see (every change since the previous frame shows for a frame).
void EndInputFrame();
// Text entry: the active entry receives typed text, edits and input-method composition.
void HandleTextInputEvent(const SDL_Event& event);
void ReleaseAllKeyInputs();

// Frame: makes this and every later ProcessMessage return -1, as a closed window does.
// InjectQuit calls it.
void RequestQuit();

// The clock by which ScreenFlip paces frames. Tests put a simulated one in its place to
// count frames against simulated time; nullptr restores the steady clock.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  virtual FramePacer::Clock::time_point Now() = 0;
  virtual void SleepUntil(FramePacer::Clock::time_point when) = 0;
};
void SetFrameClock(FrameClock* clock);

// Called with each picture of the in-game message box, after it is drawn on the back
// buffer and before it is presented; tests read it there and answer the box.
void SetMessageBoxFrameHook(void (*hook)());

// Audio device (dummy driver when headless): DxLib_Init asks for it, the frame after the
// first picture the game presents starts its opening (StartSoundDevice), a thread of its
// own finishes it, and DxLib_End closes it. Sounds loaded in between wait for it. A
// device that cannot open leaves the game silent, said on stderr. Neither call blocks.
void OpenSoundDevice();
void StartSoundDevice();
void ReleaseAllSounds();
// Starts the sounds whose background decoding has finished; called by every ProcessMessage.
void PollSoundLoads();
void CloseSoundDevice();
