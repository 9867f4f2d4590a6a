#include "platform/sdl/VisiblePart.h"

#include <algorithm>

SDL_Rect VisiblePart(const SDL_Surface& picture) {
  int left = picture.w, right = -1, top = picture.h, bottom = -1;
  for (int y = 0; y < picture.h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture.pixels) + y * picture.pitch);
    for (int x = 0; x < picture.w; ++x) {
      if ((row[x] >> 24) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return SDL_Rect{0, 0, 0, 0};
  left = std::max(left - 1, 0);
  top = std::max(top - 1, 0);
  right = std::min(right + 1, picture.w - 1);
  bottom = std::min(bottom + 1, picture.h - 1);
  return SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}
