// What the turned-draw tests draw and how they compare frames: a picture that shows a
// misplaced or wrongly blended part plainly, a row of turned and mirrored sprites, and the
// distance between two pixels.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Graphics.h"

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Transparent magenta but for a block near its bottom right corner: a misplaced part, or
// a mode that lets transparent pixels show, comes out plainly. Returns the file's path.
inline std::string WriteCornerPicture(const std::filesystem::path& dir) {
  SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, 96, 64, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_FillRect(picture.get(), nullptr, 0x00FF00FF);
  for (int i = 0; i < 12; ++i) {
    const SDL_Rect bar{70 + i, 40, 1, 16};
    SDL_FillRect(picture.get(), &bar, 0xFF000000 | (0x15 * i) << 16 | 0x40C0);
  }
  const SDL_Rect half{64, 36, 6, 3};
  SDL_FillRect(picture.get(), &half, 0x80FFFF00);
  const std::string path = (dir / "corner.png").string();
  IMG_SavePNG(picture.get(), path.c_str());
  return path;
}

// Twelve sprites of the picture, each turned and scaled differently, every third mirrored.
inline void Sprites(int picture) {
  for (int i = 0; i < 12; ++i) {
    DrawRotaGraph(60 + 50 * i, 80 + 30 * (i % 5), 0.5 + 0.09 * i, 0.37 + 0.61 * i, picture, 1, i % 3 == 0);
  }
}

// The largest difference of one colour channel between two 0xRRGGBB pixels.
inline int LevelsApart(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return most;
}
