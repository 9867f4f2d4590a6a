/*
 * Turns a picture in memory and uploads the result to the top left corner of one reused streaming
 * texture, so Area, not the texture's size, tells how much to copy.
 */
#include "platform/sdl/SoftwareTurn.h"

#include <algorithm>

int SoftwareTurn::Prepare(SDL_Renderer* renderer, const SDL_Surface& picture, const SDL_Rect& from,
                          const SDL_FRect& to, double angleDegrees, SDL_RendererFlip flip, const SDL_Rect& clip) {
  if (!TurnPicture(picture, from, to, angleDegrees, flip, clip, Turned)) return 0;
  const SDL_Rect& area = Turned.Area;
  if (!Texture_ || Width < area.w || Height < area.h) {
    Release();
    // Release leaves Width and Height standing, so neither side shrinks: 100x20 followed by 30x50
    // makes 100x50.
    Width = std::max(Width, area.w);
    Height = std::max(Height, area.h);
    Texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Width, Height);
    if (!Texture_) {
      Width = Height = 0;
      return -1;
    }
  }
  const SDL_Rect corner{0, 0, area.w, area.h};
  return SDL_UpdateTexture(Texture_, &corner, Turned.Pixels.data(), area.w * 4) == 0 ? 1 : -1;
}

void SoftwareTurn::Release() {
  if (Texture_) SDL_DestroyTexture(Texture_);
  Texture_ = nullptr;
}
