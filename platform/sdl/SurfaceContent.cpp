/*
 * Keeps a surface as one recorded colour for as long as it can and puts pixels into a texture only
 * on demand. RecordPlain just notes the colour, Materialise makes the texture and fills it when it
 * is behind, and RecordMixed ends the plain state. Live surfaces are listed in one shared Tracker,
 * which also holds the switch and the counters.
 */
#include "platform/sdl/SurfaceContent.h"

#include <cstdio>
#include <unordered_set>

#include "platform/sdl/Display.h"

namespace {

struct Tracker {
  std::unordered_set<DrawSurface*> Surfaces;
  bool Enabled = true;
  long Skipped = 0;
  long Made = 0;
};

Tracker& State() {
  static Tracker tracker;
  return tracker;
}

}  // namespace

DrawSurface::DrawSurface(int width, int height, bool hasAlpha)
    : SurfaceWidth(width), SurfaceHeight(height), Alpha(hasAlpha), Colour(hasAlpha ? 0x00000000 : 0xFF000000) {
  State().Surfaces.insert(this);
}

DrawSurface::~DrawSurface() {
  // Off the list before it dies, or SetSurfaceShortcuts would call Materialise on a destroyed
  // surface.
  State().Surfaces.erase(this);
  if (Made) SDL_DestroyTexture(Made);
}

SDL_Texture* DrawSurface::Texture() {
  if (!Made) Materialise();
  return Made;
}

void DrawSurface::RecordPlain(Uint32 colour) {
  // Recording the colour the texture already shows costs no new fill; another colour marks it as
  // behind.
  const bool unchanged = Plain && Colour == colour && Materialised;
  Plain = true;
  Colour = colour;
  Materialised = unchanged;
}

void DrawSurface::RecordMixed() {
  Plain = false;
  Colour = 0;
  // Counts the texture as current, so that a later Materialise does not clear the drawn pixels.
  Materialised = true;
}

bool DrawSurface::IsPlainWhite() const { return Plain && (Colour & 0xFFFFFF) == 0xFFFFFF; }

void DrawSurface::Materialise() {
  SDL_Renderer* renderer = DisplayRenderer();
  // CannotBeMade stays false here, so a call made once there is a renderer still tries.
  if (!renderer) return;
  if (!Made && !CannotBeMade) {
    Made = SDL_CreateTexture(renderer, Alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888,
                             SDL_TEXTUREACCESS_TARGET, SurfaceWidth, SurfaceHeight);
    if (!Made) {
      // Not tried again every frame: the surface stays without pixels.
      CannotBeMade = true;
      std::fprintf(stderr, "orvessa: cannot make a %dx%d surface: %s\n", SurfaceWidth, SurfaceHeight,
                   SDL_GetError());
      return;
    }
    ++State().Made;
    // A new texture holds nothing defined: whatever the surface holds, it starts from its colour.
    Materialised = false;
  }
  if (Made && !Materialised) Fill();
}

// Only a plain surface can be behind its texture: a mixed one was materialised before the
// draw that mixed it.
void DrawSurface::Fill() {
  SDL_Renderer* renderer = DisplayRenderer();
  SDL_SetRenderTarget(renderer, Made);
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  // Colour is 0xAARRGGBB: 0xFF336699 gives red 0x33, green 0x66, blue 0x99 and alpha 0xFF.
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(Colour >> 16), static_cast<Uint8>(Colour >> 8),
                         static_cast<Uint8>(Colour), static_cast<Uint8>(Colour >> 24));
  SDL_RenderClear(renderer);
  Materialised = true;
}

bool IsTrackedSurface(const DrawSurface* surface) { return State().Enabled && surface != nullptr; }

void SetSurfaceShortcuts(bool enabled) {
  if (!enabled) {
    for (DrawSurface* surface : State().Surfaces) surface->Materialise();
  }
  State().Enabled = enabled;
}

long SkippedSurfaceDraws() { return State().Skipped; }
void CountSkippedSurfaceDraw() { ++State().Skipped; }
long MadeSurfaceTextures() { return State().Made; }
