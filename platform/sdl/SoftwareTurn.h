// Turned draws on SDL's software renderer: the picture turned from its pixels
// (TurnedPicture.h) goes through one streaming texture, grown as needed, and is then
// copied unturned, blended as the draw asks. Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include "platform/sdl/TurnedPicture.h"

class SoftwareTurn {
 public:
  SoftwareTurn() = default;
  SoftwareTurn(const SoftwareTurn&) = delete;
  SoftwareTurn& operator=(const SoftwareTurn&) = delete;

  // Turns the picture into Texture(), where Area() gives its size from (0, 0) and its
  // place on the target. 1 when it is ready to copy, 0 when nothing of it lies inside
  // clip, -1 when the texture could not be made (SDL's error says why).
  int Prepare(SDL_Renderer* renderer, const SDL_Surface& picture, const SDL_Rect& from, const SDL_FRect& to,
              double angleDegrees, SDL_RendererFlip flip, const SDL_Rect& clip);
  SDL_Texture* Texture() const { return Texture_; }
  const SDL_Rect& Area() const { return Turned.Area; }

  // Before the renderer goes.
  void Release();

 private:
  TurnedPicture Turned;
  SDL_Texture* Texture_ = nullptr;
  int Width = 0, Height = 0;
};
