// The window (or the headless surface), the renderer and the 640x480 back buffer.
// Internal to the SDL platform.
#pragma once

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;

struct DisplaySettings {
  int Width = kLogicalWidth;
  int Height = kLogicalHeight;
  bool Windowed = true;
  bool ShowCursor = true;
  const char* Caption = "";
};

// Creates the window and renderer (headless: a software renderer over a memory surface).
// Returns false, with a line on stderr, if either cannot be made. Does not block.
bool OpenDisplay(const DisplaySettings& settings, bool headless);
// Destroys the back buffer, renderer and window. Textures made on the renderer must be
// gone first.
void CloseDisplay();
bool DisplayIsOpen();

// The renderer every texture belongs to; nullptr before OpenDisplay.
SDL_Renderer* DisplayRenderer();
// The window; nullptr headless or before OpenDisplay.
SDL_Window* DisplayWindow();
// The render target that stands for DX_SCREEN_BACK: a target texture in a window,
// nullptr (the memory surface itself) headless.
SDL_Texture* BackBufferTarget();
int BackBufferWidth();
int BackBufferHeight();

// Copies the back buffer to the window, scaled to it with black bars, and presents.
// Waits for the vertical blank where the renderer has vsync. Headless it does nothing.
// Leaves the render target as the back buffer's; the caller restores its own.
void PresentBackBuffer();
// True when presenting blocks on a display refreshing at about 60 Hz.
bool DisplayHasVsyncAt60();
void SetDisplayCaption(const char* utf8Caption);
void SetDisplayCursorVisible(bool visible);
