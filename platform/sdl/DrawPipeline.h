// How every image, surface and text texture reaches the current draw target: blend mode,
// brightness, clip rectangle and the trans flag. Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>

class DrawSurface;
class PictureTexture;
class WhiteArea;

// Part of a texture to draw. MayBeTransparent is false for textures known to be opaque,
// which lets an opaque (trans 0) draw skip the alpha-stripping copy. White, when known,
// says where the texture is pure white. Lasting says that the texture keeps its pixels
// for as long as it lives (a loaded picture, a rendered string), so that a frame that
// starts with the same draws as the last ones can be shown from a kept picture (see
// FramePrefix.h); whoever frees such a texture calls ForgetRepeatedDraws first. A loaded
// picture's texture may not be made yet: Picture makes it when a draw needs it, and a
// draw that is skipped never does; the same goes for a MakeScreen surface (Surface).
// Visible, when known, is the part of the texture outside which every pixel is fully
// transparent (VisiblePart.h).
struct DrawSource {
  SDL_Texture* Texture = nullptr;
  SDL_Rect Rect{};
  bool MayBeTransparent = true;
  const WhiteArea* White = nullptr;
  bool Lasting = false;
  PictureTexture* Picture = nullptr;
  std::optional<SDL_Rect> Visible;
  DrawSurface* Surface = nullptr;
};

// Draws src into dst (logical pixels of the current target) with the current blend mode,
// brightness and clip, rotated clockwise by angleDegrees about the centre of dst.
// trans false draws the pixels opaque, ignoring their alpha. A turned draw that blends or
// adds a picture whose visible part is known fills only that part, except on SDL's
// software renderer; elsewhere a channel may then round one level apart from the whole
// draw. Returns 0, or -1 if nothing could be drawn (no display, no texture).
int DrawTexture(const DrawSource& src, const SDL_FRect& dst, double angleDegrees,
                SDL_RendererFlip flip, bool trans);
// A rectangle in colour 0xRRGGBB with the current blend mode, brightness and clip.
int DrawRectangle(const SDL_Rect& rect, unsigned int colour, bool filled);

// A MakeScreen surface.
void SelectDrawSurface(DrawSurface* surface);
// DX_SCREEN_BACK, wherever the display keeps it from frame to frame.
void SelectBackBuffer();
int CurrentDrawTargetWidth();
int CurrentDrawTargetHeight();
bool CurrentDrawTargetHasAlpha();
// Sets the renderer back to the current target and clip after someone else moved it
// (presenting, preparing a surface).
void RestoreDrawTarget();
// Makes the current target's texture hold every pixel drawn so far, before reading it.
// False if the target is a surface whose texture cannot be made.
bool MaterialiseDrawTarget();
// ClearDrawScreen: the whole current target in colour (0xAARRGGBB), clip ignored.
int ClearDrawTarget(Uint32 colour);
// Forgets a surface that is being destroyed; drawing on it goes back to the back buffer.
void ForgetDrawSurface(DrawSurface* surface);
// Returns to the state DxLib_Init starts with: back buffer, no blending, full brightness.
void ResetDrawState();
// Work that cannot change the picture is skipped unless a test turns that off to compare
// with the full drawing: recording plain surfaces instead of painting them (see
// SurfaceContent.h), nearest sampling for pictures drawn at their own size, and drawing
// on the window itself (see BackBufferTarget). Call it between frames.
void SetDrawShortcuts(bool enabled);
// One of those shortcuts alone: turned draws limited to the visible part of their picture,
// which in a window may round a channel one level apart from the whole draw (see
// DrawTexture). On until DxLib_End; tests that compare another shortcut pixel for pixel in
// a window turn it off.
void SetTurnedDrawTrimming(bool enabled);
// Keeps the game's draw settings (blend mode, brightness, target, clip) while the
// platform draws something of its own in the middle of a frame, and puts them back when
// it goes out of scope.
class KeepDrawSettings {
 public:
  KeepDrawSettings();
  ~KeepDrawSettings();
  KeepDrawSettings(const KeepDrawSettings&) = delete;
  KeepDrawSettings& operator=(const KeepDrawSettings&) = delete;

 private:
  struct Kept;
  std::unique_ptr<Kept> Settings;
};
// Frees the scratch texture used for opaque draws and the kept picture of the frames'
// first draws; before the renderer goes.
void ReleaseDrawPipeline();
// The frame is finished (whether it is presented or not): draws held back are made, and
// the picture kept for the draws frames start with is kept or made anew (FramePrefix.h).
void EndFrameDrawing();
// Makes the draws held back in favour of the kept picture, for anything that reads or
// shows the back buffer in the middle of a frame other than the draw calls.
void SettleHeldBackDraws();
// A picture that draws refer to is about to be freed: nothing seen so far is kept.
void ForgetRepeatedDraws();
// How many frames have been shown from the kept picture since the start (for tests).
long KeptPicturesShown();
// How many turned draws have been limited to the visible part of their picture since the
// start (for tests).
long TrimmedTurnedDraws();
