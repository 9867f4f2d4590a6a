// Turned pictures for SDL's software renderer. Its own turned copy resamples a picture
// twice, a stretch and then a smoothed turn, each into a temporary surface: about 0.7 ms
// for a 180-pixel sprite, and the title draws ten of them in every frame, its first
// included. Here each pixel of the turned rectangle samples the picture once, bilinearly
// at its centre, as a GPU renderer's textured triangles do. Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include <vector>

struct TurnedPicture {
  SDL_Rect Area{};             // where the pixels go on the target
  std::vector<Uint32> Pixels;  // Area.w x Area.h, 0xAARRGGBB, row after row
};

// Fills out with the picture's part `from` (within picture, 0xAARRGGBB pixels) drawn into
// `to`, turned clockwise by angleDegrees about the centre of `to` and mirrored as flip
// says, limited to clip. A pixel whose centre lies outside the turned rectangle is
// transparent; inside, the part's edge pixels extend to its border. False when nothing of
// it lies inside clip.
bool TurnPicture(const SDL_Surface& picture, const SDL_Rect& from, const SDL_FRect& to, double angleDegrees,
                 SDL_RendererFlip flip, const SDL_Rect& clip, TurnedPicture& out);
