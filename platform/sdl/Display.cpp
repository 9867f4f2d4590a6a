#include "platform/sdl/Display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct DisplayState {
  SDL_Window* Window = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Surface* HeadlessSurface = nullptr;
  SDL_Texture* BackBuffer = nullptr;
  // The frame the game last presented, captured only when a wait inside a frame needs it.
  SDL_Texture* Shown = nullptr;
  // Frames the game has presented; ShownFrom says after which one Shown was captured.
  long Presents = 0;
  long ShownFrom = -1;
  // Where the frame last presented was drawn: on the window itself or in BackBuffer.
  bool LastFrameOnWindow = false;
  // The back buffer's clear waits for the first draw, so that until then it still holds
  // the frame just presented (see HoldLastFrame).
  bool ClearPending = false;
  Uint32 ClearColour = 0xFF000000;
  int Width = kLogicalWidth;
  int Height = kLogicalHeight;
  bool VsyncAt60 = false;
  bool MayDrawOnWindow = true;
  // The frame is drawn on the window itself instead of BackBuffer (see ChooseBackBuffer).
  bool DrawsOnWindow = false;
  bool SoftwareRendered = false;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

bool OpenHeadless(DisplayState& state) {
  state.HeadlessSurface =
      SDL_CreateRGBSurfaceWithFormat(0, state.Width, state.Height, 32, SDL_PIXELFORMAT_RGB888);
  if (!state.HeadlessSurface) return false;
  state.Renderer = SDL_CreateSoftwareRenderer(state.HeadlessSurface);
  return state.Renderer != nullptr;
}

SDL_Renderer* CreateWindowRenderer(SDL_Window* window) {
  const Uint32 wanted = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE;
  if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, wanted)) return renderer;
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
}

// Vsync only paces correctly on a display refreshing at about 60 Hz; on any other rate
// (or an unknown one) it is switched off and ScreenFlip's timer alone keeps the pace.
bool SettleVsync(SDL_Window* window, SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_PRESENTVSYNC)) {
    return false;
  }
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window);
  const bool at60 = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
                    mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
  if (!at60) SDL_RenderSetVSync(renderer, 0);
  return at60;
}

// Where the window shows the 640x480 picture pixel for pixel (no bars, no scaling), the
// frame is drawn on the window itself: copying a back buffer texture to the window costs
// a renderer without a GPU as much again as the rest of a frame. Any other size draws in
// BackBuffer, which presenting scales to the window as one picture.
void ChooseBackBuffer(DisplayState& state) {
  int width = 0, height = 0;
  state.DrawsOnWindow = state.MayDrawOnWindow && SDL_GetRendererOutputSize(state.Renderer, &width, &height) == 0 &&
                        width == state.Width && height == state.Height;
}

bool OpenWindow(DisplayState& state, const DisplaySettings& settings) {
  state.Window = SDL_CreateWindow(settings.Caption ? settings.Caption : "", SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, state.Width, state.Height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                      (settings.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP));
  if (!state.Window) return false;
  state.Renderer = CreateWindowRenderer(state.Window);
  if (!state.Renderer) return false;
  state.VsyncAt60 = SettleVsync(state.Window, state.Renderer);
  // Scaling the picture to the window also maps mouse events back to logical pixels.
  SDL_RenderSetLogicalSize(state.Renderer, state.Width, state.Height);
  state.BackBuffer = SDL_CreateTexture(state.Renderer, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_TARGET, state.Width, state.Height);
  if (!state.BackBuffer) {
    state.BackBuffer = SDL_CreateTexture(state.Renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_TARGET, state.Width, state.Height);
  }
  if (!state.BackBuffer) return false;
  Uint32 format = SDL_PIXELFORMAT_RGB888;
  SDL_QueryTexture(state.BackBuffer, &format, nullptr, nullptr, nullptr);
  state.Shown = SDL_CreateTexture(state.Renderer, format, SDL_TEXTUREACCESS_TARGET, state.Width, state.Height);
  if (!state.Shown) return false;
  SDL_SetRenderTarget(state.Renderer, state.Shown);
  SDL_SetRenderDrawColor(state.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(state.Renderer);
  ChooseBackBuffer(state);
  SDL_ShowCursor(settings.ShowCursor ? SDL_ENABLE : SDL_DISABLE);
  return true;
}

}  // namespace

bool OpenDisplay(const DisplaySettings& settings, bool headless) {
  DisplayState& state = State();
  if (state.Renderer) return true;
  state.Width = settings.Width > 0 ? settings.Width : kLogicalWidth;
  state.Height = settings.Height > 0 ? settings.Height : kLogicalHeight;
  // The game's pictures are smooth drawings that it stretches and turns (digits to
  // 1.5-2x, icons to 100 pixels, the iris to 1440x1080): filter them smoothly.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  const bool opened = headless ? OpenHeadless(state) : OpenWindow(state, settings);
  if (!opened) {
    std::fprintf(stderr, "orvessa: cannot create the %s: %s\n", headless ? "drawing surface" : "window",
                 SDL_GetError());
    CloseDisplay();
    return false;
  }
  SDL_RendererInfo info{};
  state.SoftwareRendered =
      SDL_GetRendererInfo(state.Renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  SDL_SetRenderTarget(state.Renderer, BackBufferTarget());
  SDL_SetRenderDrawColor(state.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(state.Renderer);
  return true;
}

void CloseDisplay() {
  DisplayState& state = State();
  if (state.BackBuffer) SDL_DestroyTexture(state.BackBuffer);
  if (state.Shown) SDL_DestroyTexture(state.Shown);
  if (state.Renderer) SDL_DestroyRenderer(state.Renderer);
  if (state.Window) SDL_DestroyWindow(state.Window);
  if (state.HeadlessSurface) SDL_FreeSurface(state.HeadlessSurface);
  state = DisplayState{};
}

bool DisplayIsOpen() { return State().Renderer != nullptr; }
SDL_Renderer* DisplayRenderer() { return State().Renderer; }
SDL_Window* DisplayWindow() { return State().Window; }
bool DisplayIsSoftwareRendered() { return State().SoftwareRendered; }
SDL_Texture* BackBufferTarget() { return State().DrawsOnWindow ? nullptr : State().BackBuffer; }
int BackBufferWidth() { return State().Width; }
int BackBufferHeight() { return State().Height; }
bool DisplayHasVsyncAt60() { return State().VsyncAt60; }

namespace {

void ClearNow(DisplayState& state, Uint32 colour) {
  SDL_SetRenderDrawBlendMode(state.Renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(state.Renderer, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24));
  SDL_RenderClear(state.Renderer);
}

// Copies picture to the window, scaled with black bars, and presents it.
void PresentPicture(DisplayState& state, SDL_Texture* picture) {
  SDL_SetRenderTarget(state.Renderer, nullptr);
  // A clip the game set while it drew on the window itself is kept by SDL in the window's
  // pixels of that moment; after a resize or a fullscreen toggle it would cut the picture
  // down to the old size.
  SDL_RenderSetClipRect(state.Renderer, nullptr);
  ClearNow(state, 0xFF000000);
  SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(picture, 255, 255, 255);
  SDL_SetTextureAlphaMod(picture, 255);
  SDL_RenderCopy(state.Renderer, picture, nullptr, nullptr);
  SDL_RenderPresent(state.Renderer);
}

}  // namespace

void ClearBackBuffer(std::uint32_t colour) {
  DisplayState& state = State();
  if (!state.Renderer) return;
  if (!state.Window) {
    ClearNow(state, colour);
    return;
  }
  state.ClearPending = true;
  state.ClearColour = colour;
}

void SettleBackBuffer() {
  DisplayState& state = State();
  if (!state.ClearPending) return;
  state.ClearPending = false;
  SDL_Texture* target = SDL_GetRenderTarget(state.Renderer);
  SDL_SetRenderTarget(state.Renderer, BackBufferTarget());
  ClearNow(state, state.ClearColour);
  SDL_SetRenderTarget(state.Renderer, target);
}

void DiscardBackBufferClear() { State().ClearPending = false; }

void PresentBackBuffer(bool byGame) {
  DisplayState& state = State();
  if (!state.Window) return;
  SettleBackBuffer();
  if (state.DrawsOnWindow) {
    SDL_RenderPresent(state.Renderer);
  } else {
    PresentPicture(state, state.BackBuffer);
  }
  if (byGame) {
    ++state.Presents;
    state.LastFrameOnWindow = state.DrawsOnWindow;
  }
  ChooseBackBuffer(state);
  SDL_SetRenderTarget(state.Renderer, BackBufferTarget());
}

void HoldLastFrame() {
  DisplayState& state = State();
  if (!state.Window || state.ShownFrom == state.Presents) return;
  state.ShownFrom = state.Presents;
  SDL_Texture* target = SDL_GetRenderTarget(state.Renderer);
  if (state.LastFrameOnWindow) {
    // The window's pixels can only be read back, not copied as a texture. A window that
    // has changed size since holds the frame scaled, or nothing: black is shown instead.
    SDL_SetRenderTarget(state.Renderer, nullptr);
    int width = 0, height = 0;
    std::vector<Uint32> pixels(static_cast<size_t>(state.Width) * static_cast<size_t>(state.Height));
    Uint32 format = SDL_PIXELFORMAT_RGB888;
    SDL_QueryTexture(state.Shown, &format, nullptr, nullptr, nullptr);
    const int pitch = state.Width * static_cast<int>(sizeof(Uint32));
    const bool sameSize = SDL_GetRendererOutputSize(state.Renderer, &width, &height) == 0 && width == state.Width &&
                          height == state.Height;
    if (!sameSize || SDL_RenderReadPixels(state.Renderer, nullptr, format, pixels.data(), pitch) != 0) {
      std::fill(pixels.begin(), pixels.end(), 0xFF000000);
    }
    SDL_UpdateTexture(state.Shown, nullptr, pixels.data(), pitch);
  } else {
    SDL_SetRenderTarget(state.Renderer, state.Shown);
    SDL_RenderSetClipRect(state.Renderer, nullptr);
    SDL_SetTextureBlendMode(state.BackBuffer, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(state.BackBuffer, 255, 255, 255);
    SDL_SetTextureAlphaMod(state.BackBuffer, 255);
    SDL_RenderCopy(state.Renderer, state.BackBuffer, nullptr, nullptr);
  }
  SDL_SetRenderTarget(state.Renderer, target);
}

void PresentShownFrameAgain() {
  DisplayState& state = State();
  if (!state.Window) return;
  HoldLastFrame();
  PresentPicture(state, state.Shown);
  SDL_SetRenderTarget(state.Renderer, BackBufferTarget());
}

SDL_Texture* ShownFrame() { return State().Shown; }

void AllowDrawingOnWindow(bool allowed) {
  DisplayState& state = State();
  state.MayDrawOnWindow = allowed;
  if (state.Window) ChooseBackBuffer(state);
}

void SetDisplayCaption(const char* utf8Caption) {
  if (State().Window) SDL_SetWindowTitle(State().Window, utf8Caption ? utf8Caption : "");
}

void SetDisplayCursorVisible(bool visible) {
  if (State().Window) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool IsFullscreenToggle(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN || event.key.repeat != 0) return false;
  const SDL_Keycode key = event.key.keysym.sym;
  return key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT));
}

bool DisplayIsFullscreen() {
  SDL_Window* window = State().Window;
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool ToggleDisplayFullscreen() {
  SDL_Window* window = State().Window;
  if (!window) return false;
  const Uint32 mode = DisplayIsFullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (SDL_SetWindowFullscreen(window, mode) != 0) {
    std::fprintf(stderr, "orvessa: cannot switch %s fullscreen: %s\n", mode ? "to" : "from", SDL_GetError());
    return false;
  }
  return true;
}
