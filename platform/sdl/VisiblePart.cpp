#include "platform/sdl/VisiblePart.h"

#include <algorithm>

SDL_Rect VisiblePart(const SDL_Surface& picture) {
  int left = picture.w, right = -1, top = picture.h, bottom = -1;
  for (int y = 0; y < picture.h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture.pixels) + y * picture.pitch);
    // Only a row's outermost visible pixels matter: an opaque backdrop's rows end at their
    // first pixel from each side instead of costing a comparison per pixel.
    int first = 0;
    while (first < picture.w && (row[first] >> 24) == 0) ++first;
    if (first == picture.w) continue;
    int last = picture.w - 1;
    while ((row[last] >> 24) == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (right < 0) return SDL_Rect{0, 0, 0, 0};
  const int grownLeft = std::max(left - 1, 0);
  const int grownTop = std::max(top - 1, 0);
  const int grownRight = std::min(right + 1, picture.w - 1);
  const int grownBottom = std::min(bottom + 1, picture.h - 1);
  return SDL_Rect{grownLeft, grownTop, grownRight - grownLeft + 1, grownBottom - grownTop + 1};
}
