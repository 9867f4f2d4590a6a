// MakeScreen surfaces and what each is known to hold. A surface painted one plain colour
// (a whole fill, or a white stretch of a picture over all of it) is only recorded, not
// drawn: the texture is filled when something needs its pixels, and multiplying the frame
// by a plain white surface, which changes nothing, is skipped. The iris of every scene is
// such a surface while it is open. The texture itself is made only when its pixels are
// first needed: a 640x480 one is 1.2 MB of fresh memory, which an open iris never touches.
// Internal to the SDL platform.
#pragma once

#include <SDL.h>

class DrawSurface {
 public:
  // A surface cleared to black, transparent if it has an alpha channel.
  DrawSurface(int width, int height, bool hasAlpha);
  ~DrawSurface();
  DrawSurface(const DrawSurface&) = delete;
  DrawSurface& operator=(const DrawSurface&) = delete;

  int Width() const { return SurfaceWidth; }
  int Height() const { return SurfaceHeight; }
  bool HasAlpha() const { return Alpha; }

  // The texture, made at the first call and filled with what the surface holds; nullptr
  // if it cannot be made, which is reported once on stderr. May leave the renderer's
  // target, clip and draw colour changed; the caller restores them.
  SDL_Texture* Texture();
  // The texture if it has been made, else nullptr. Never makes it.
  SDL_Texture* MadeTexture() const { return Made; }

  // The surface now holds colour (0xAARRGGBB) everywhere. Its texture is filled later, if ever.
  void RecordPlain(Uint32 colour);
  // The surface holds something else than one colour from now on (a partial draw).
  void RecordMixed();
  // True when the surface holds white (0xFFFFFF, any alpha) everywhere.
  bool IsPlainWhite() const;
  // Makes the texture if needed and fills it with the recorded colour if it does not show
  // it yet. Leaves the renderer's target, clip and draw colour changed; the caller
  // restores them.
  void Materialise();

 private:
  void Fill();

  int SurfaceWidth, SurfaceHeight;
  bool Alpha;
  SDL_Texture* Made = nullptr;
  bool CannotBeMade = false;
  bool Plain = true;
  Uint32 Colour;
  // False while the texture (if made) does not show the recorded colour yet.
  bool Materialised = false;
};

// While the shortcuts are on, draws into and from every surface go through what it is
// known to hold.
bool IsTrackedSurface(const DrawSurface* surface);

// On unless SetDrawShortcuts turns them off; turning them off fills every texture that is
// behind first (making it if needed). Leaves the renderer's target changed; the caller
// restores it.
void SetSurfaceShortcuts(bool enabled);
// How many draws the shortcuts have skipped since the start, for tests that check that
// they are taken.
long SkippedSurfaceDraws();
void CountSkippedSurfaceDraw();
// How many surface textures have been made since the start, for tests that check that a
// surface whose pixels nothing needs never gets one.
long MadeSurfaceTextures();
