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
// The render target that stands for DX_SCREEN_BACK: nullptr (the memory surface itself)
// headless, and in a window that shows the picture at 640x480 the window itself; a
// target texture in a window of any other size. It can change at each present, and what
// was drawn on the window does not outlive the present.
SDL_Texture* BackBufferTarget();
int BackBufferWidth();
int BackBufferHeight();

// Presents the frame, copying the back buffer texture to the window (scaled to it with
// black bars) if it was not drawn on the window. Waits for the vertical blank where the
// renderer has vsync. Headless it does nothing. Then chooses the back buffer for the next
// frame and leaves it as the render target; the caller restores its own.
void PresentBackBuffer();
// Whether the frame may be drawn on the window itself (on unless a test compares with the
// back buffer texture). Takes effect at once: call it between frames.
void AllowDrawingOnWindow(bool allowed);
// True when presenting blocks on a display refreshing at about 60 Hz.
bool DisplayHasVsyncAt60();
void SetDisplayCaption(const char* utf8Caption);
void SetDisplayCursorVisible(bool visible);
