// What each MakeScreen surface is known to hold. A surface painted one plain colour (a
// whole fill, or a white stretch of a picture over all of it) is only recorded, not drawn:
// the texture is filled when something needs its pixels, and multiplying the frame by a
// plain white surface, which changes nothing, is skipped. The iris of every scene is such
// a surface while it is open. Internal to the SDL platform.
#pragma once

#include <SDL.h>

// A surface just made, cleared to colour (0xAARRGGBB).
void TrackSurface(SDL_Texture* surface, Uint32 colour);
// The surface is being destroyed.
void ForgetSurface(SDL_Texture* surface);
bool IsTrackedSurface(SDL_Texture* surface);

// The surface now holds colour everywhere. Its texture is filled later, if ever.
void RecordPlainSurface(SDL_Texture* surface, Uint32 colour);
// The surface holds something else than one colour from now on (a partial draw).
void RecordMixedSurface(SDL_Texture* surface);
// True when the surface holds white (0xFFFFFF, any alpha) everywhere.
bool SurfaceIsPlainWhite(SDL_Texture* surface);
// Fills the texture with the surface's recorded colour if it does not show it yet.
// Leaves the renderer's target, clip and draw colour changed; the caller restores them.
void MaterialiseSurface(SDL_Texture* surface);

// On unless SetDrawShortcuts turns them off; turning them off fills every texture that is
// behind first. Leaves the renderer's target changed; the caller restores it.
void SetSurfaceShortcuts(bool enabled);
// How many draws the shortcuts have skipped since the start, for tests that check that
// they are taken.
long SkippedSurfaceDraws();
void CountSkippedSurfaceDraw();
