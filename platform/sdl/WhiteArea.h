// Where a picture is pure white (0xFFFFFF, whatever its alpha), kept as the longest white
// run of each row. Lets the draw pipeline know that a stretch of the picture paints a
// surface plain white, so multiplying by that surface can be skipped. Internal to the SDL
// platform.
#pragma once

#include <SDL.h>

#include <vector>

class WhiteArea {
 public:
  // Scans a 32-bit surface. Does not keep it.
  explicit WhiteArea(const SDL_Surface& picture);

  // True when every pixel of rect is white; parts of rect outside the picture stand for
  // its edge pixels, which is what samples there get.
  bool Covers(const SDL_Rect& rect) const;

 private:
  struct Run {
    int Begin = 0, End = 0;  // [Begin, End)
  };
  // Row y of the picture, Width 32-bit pixels.
  void ScanRow(int y, const Uint32* row);

  std::vector<Run> Rows;
  int Width = 0;
};

// The picture pixels a stretch of src onto dst samples for the part of dst that lies
// inside [0, targetW) x [0, targetH), including the neighbours smooth filtering blends in
// (which may lie outside src). Empty when nothing of dst is inside.
SDL_Rect SampledSourceRect(const SDL_Rect& src, const SDL_FRect& dst, int targetW, int targetH);
