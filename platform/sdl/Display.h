// The window (or the headless surface), the renderer and the 640x480 back buffer.
// Internal to the SDL platform.
#pragma once

#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
union SDL_Event;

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
// True for SDL's software renderer (headless, or a window without any other): it turns a
// picture by resampling the whole rectangle, where the others draw two textured triangles.
bool DisplayIsSoftwareRendered();
// The window; nullptr headless or before OpenDisplay.
SDL_Window* DisplayWindow();
// The render target that stands for DX_SCREEN_BACK: nullptr (the memory surface itself)
// headless, and in a window that shows the picture at 640x480 the window itself; a
// target texture in a window of any other size. It can change at each present, and what
// was drawn on the window does not outlive the present.
SDL_Texture* BackBufferTarget();
int BackBufferWidth();
int BackBufferHeight();

// Clears the back buffer to colour (0xAARRGGBB). In a window the clear waits for the
// first draw on the back buffer, its read or the present (SettleBackBuffer), so that a wait
// before then can still show the frame just presented.
void ClearBackBuffer(std::uint32_t colour);
// Carries out a clear that ClearBackBuffer left waiting. Call it before anything draws on
// or reads the back buffer. Leaves the render target as it was.
void SettleBackBuffer();
// Drops a clear that ClearBackBuffer left waiting, for a draw that covers every pixel.
void DiscardBackBufferClear();
// Presents the frame, copying the back buffer texture to the window (scaled to it with
// black bars) if it was not drawn on the window. Waits for the vertical blank where the
// renderer has vsync. Headless it does nothing. Then chooses the back buffer for the next
// frame and leaves it as the render target; the caller restores its own. byGame is false
// for a picture of the platform's own (the message box over the game): it is not a frame
// that a wait should show again.
void PresentBackBuffer(bool byGame = true);
// Whether the frame may be drawn on the window itself (on unless a test compares with the
// back buffer texture). Takes effect at once: call it between frames.
void AllowDrawingOnWindow(bool allowed);
// For a wait inside a frame: keeps the game's last presented frame (or, if the game has
// drawn since, what it has drawn so far) as the shown frame. Only the first call after a
// present copies anything, so frames without waits cost nothing. Leaves the render target
// as it was.
void HoldLastFrame();
// Presents the frame held by HoldLastFrame again (holding it first): while the game waits
// inside a frame, the window still has a picture when it is uncovered or resized. Leaves
// the back buffer as the render target; the caller restores its own.
void PresentShownFrameAgain();
// The held frame (640x480, opaque); nullptr headless.
SDL_Texture* ShownFrame();
// True when presenting blocks on a display refreshing at about 60 Hz.
bool DisplayHasVsyncAt60();
void SetDisplayCaption(const char* utf8Caption);

// Alt+Enter and F11 switch between the window and desktop fullscreen; the picture keeps
// 4:3 with black bars either way. True for the key press that does it (not its repeats):
// the game must not see that press.
bool IsFullscreenToggle(const SDL_Event& event);
// Switches between the window and desktop fullscreen; false (with a line on stderr) if
// the system refused. Does nothing headless.
bool ToggleDisplayFullscreen();
bool DisplayIsFullscreen();
void SetDisplayCursorVisible(bool visible);
