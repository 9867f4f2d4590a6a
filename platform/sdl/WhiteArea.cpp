#include "platform/sdl/WhiteArea.h"

#include <algorithm>
#include <cmath>

WhiteArea::WhiteArea(const SDL_Surface& picture)
    : Rows(static_cast<std::size_t>(std::max(picture.h, 0))), Width(picture.w) {
  for (int y = 0; y < picture.h; ++y) {
    ScanRow(y, reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture.pixels) + y * picture.pitch));
  }
}

// The longest run, the first of equals; each run is stepped over in one tight loop.
void WhiteArea::ScanRow(int y, const Uint32* row) {
  if (y < 0 || y >= static_cast<int>(Rows.size())) return;
  Run best;
  for (int x = 0; x < Width;) {
    while (x < Width && (row[x] & 0xFFFFFF) != 0xFFFFFF) ++x;
    const int begin = x;
    while (x < Width && (row[x] & 0xFFFFFF) == 0xFFFFFF) ++x;
    if (x - begin > best.End - best.Begin) best = Run{begin, x};
  }
  Rows[static_cast<std::size_t>(y)] = best;
}

bool WhiteArea::Covers(const SDL_Rect& rect) const {
  // Samples beyond the picture's edge repeat the edge pixels.
  const int left = std::max(rect.x, 0), right = std::min(rect.x + rect.w, Width);
  const int top = std::max(rect.y, 0), bottom = std::min(rect.y + rect.h, static_cast<int>(Rows.size()));
  if (rect.w <= 0 || rect.h <= 0 || left >= right || top >= bottom) return false;
  for (int y = top; y < bottom; ++y) {
    const Run& run = Rows[static_cast<std::size_t>(y)];
    if (run.Begin > left || run.End < right) return false;
  }
  return true;
}

namespace {

// One axis: the source span sampled for the visible part [0, visible) of a destination
// span starting at dstStart, dstLength long, showing srcLength source pixels from srcStart.
// The span may reach past the source on either side.
bool SampledSpan(int srcStart, int srcLength, double dstStart, double dstLength, int visible, int& first,
                 int& end) {
  const double shownFrom = std::max(dstStart, 0.0);
  const double shownTo = std::min(dstStart + dstLength, static_cast<double>(visible));
  if (shownTo <= shownFrom || dstLength <= 0) return false;
  const double scale = srcLength / dstLength;
  // One pixel more on each side: smooth filtering reaches half a pixel past the samples.
  first = static_cast<int>(std::floor((shownFrom - dstStart) * scale)) - 1;
  end = static_cast<int>(std::ceil((shownTo - dstStart) * scale)) + 1;
  first += srcStart;
  end += srcStart;
  return true;
}

}  // namespace

SDL_Rect SampledSourceRect(const SDL_Rect& src, const SDL_FRect& dst, int targetW, int targetH) {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!SampledSpan(src.x, src.w, dst.x, dst.w, targetW, x0, x1) ||
      !SampledSpan(src.y, src.h, dst.y, dst.h, targetH, y0, y1)) {
    return SDL_Rect{0, 0, 0, 0};
  }
  return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
}
