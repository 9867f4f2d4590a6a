#include "platform/sdl/VisiblePart.h"

#include <algorithm>

VisiblePartScan::VisiblePartScan(int width, int height) : Width(width), Height(height), Left(width), Top(height) {}

void VisiblePartScan::ScanRow(int y, const Uint32* row) {
  for (int x = 0; x < Width; ++x) {
    if ((row[x] >> 24) == 0) continue;
    Left = std::min(Left, x);
    Right = std::max(Right, x);
    Top = std::min(Top, y);
    Bottom = std::max(Bottom, y);
  }
}

SDL_Rect VisiblePartScan::Result() const {
  if (Right < 0) return SDL_Rect{0, 0, 0, 0};
  const int left = std::max(Left - 1, 0);
  const int top = std::max(Top - 1, 0);
  const int right = std::min(Right + 1, Width - 1);
  const int bottom = std::min(Bottom + 1, Height - 1);
  return SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}

SDL_Rect VisiblePart(const SDL_Surface& picture) {
  VisiblePartScan scan(picture.w, picture.h);
  for (int y = 0; y < picture.h; ++y) {
    scan.ScanRow(y, reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture.pixels) + y * picture.pitch));
  }
  return scan.Result();
}
