// The Graphics.h drawing calls: images, boxes, draw target and read-back.
#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/ImageStore.h"

namespace {

// Gathers what the pipeline needs from a stored image. The pointers are borrowed from the entry,
// so the result is built for one draw and not kept. An image backed by a surface is not Lasting,
// because later draws can change its pixels.
DrawSource SourceOf(const ImageEntry& image) {
  return DrawSource{.Texture = image.Texture.get(),
                    .Rect = image.Rect,
                    .MayBeTransparent = image.MayBeTransparent,
                    .White = image.White.get(),
                    .Lasting = !image.Surface,
                    .Picture = image.Picture.get(),
                    .Visible = image.Visible,
                    .Surface = image.Surface.get()};
}

// A destination rectangle given by two corners; a right edge left of the left one (or a
// bottom above the top) mirrors the picture, as the corners ask.
int DrawBetweenCorners(const DrawSource& src, int left, int top, int right, int bottom, bool trans) {
  // With no width or height there is nothing to show, which counts as success, not as an error.
  if (left == right || top == bottom) return 0;
  int flip = SDL_FLIP_NONE;
  if (right < left) {
    std::swap(left, right);
    flip |= SDL_FLIP_HORIZONTAL;
  }
  if (bottom < top) {
    std::swap(top, bottom);
    flip |= SDL_FLIP_VERTICAL;
  }
  // The corners are in order by now, so the size is positive. Corners 100 and 40 become left 40,
  // width 60 and a horizontal flip.
  const SDL_FRect dst{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                      static_cast<float>(bottom - top)};
  return DrawTexture(src, dst, 0.0, static_cast<SDL_RendererFlip>(flip), trans);
}

// Lets a unique_ptr free the surface on every way out of a function.
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

}  // namespace

// Only the back buffer or an image made as a surface can be drawn on; a loaded picture's handle
// gives -1 and leaves the target as it was.
int SetDrawScreen(int target) {
  if (!DisplayIsOpen()) return -1;
  if (target == DX_SCREEN_BACK) {
    SelectBackBuffer();
    return 0;
  }
  const ImageEntry* screen = FindImage(target);
  if (!screen || !screen->Surface) return -1;
  SelectDrawSurface(screen->Surface.get());
  return 0;
}

// A target with alpha is cleared to fully transparent, one without to opaque black.
int ClearDrawScreen() { return ClearDrawTarget(CurrentDrawTargetHasAlpha() ? 0x00000000 : 0xFF000000); }

int DrawGraph(int x, int y, int handle, int trans) {
  const ImageEntry* image = FindImage(handle);
  if (!image) return -1;
  const SDL_FRect dst{static_cast<float>(x), static_cast<float>(y), static_cast<float>(image->Rect.w),
                      static_cast<float>(image->Rect.h)};
  return DrawTexture(SourceOf(*image), dst, 0.0, SDL_FLIP_NONE, trans != 0);
}

int DrawExtendGraph(int left, int top, int right, int bottom, int handle, int trans) {
  const ImageEntry* image = FindImage(handle);
  if (!image) return -1;
  return DrawBetweenCorners(SourceOf(*image), left, top, right, bottom, trans != 0);
}

int DrawRotaGraph(int cx, int cy, double scale, double angle, int handle, int trans, int turnFlag) {
  const ImageEntry* image = FindImage(handle);
  if (!image) return -1;
  const float w = static_cast<float>(image->Rect.w * scale);
  const float h = static_cast<float>(image->Rect.h * scale);
  // Written as a negated test so that a NaN scale is turned away too, along with zero and negative
  // ones.
  if (!(w > 0.0f && h > 0.0f)) return 0;
  // cx, cy is the centre: with cx 100 and a scaled width of 50 the left edge is 75. Halves are
  // kept as fractions, not rounded.
  const SDL_FRect dst{static_cast<float>(cx) - w / 2.0f, static_cast<float>(cy) - h / 2.0f, w, h};
  const double degrees = angle * 180.0 / std::numbers::pi;
  return DrawTexture(SourceOf(*image), dst, degrees, turnFlag ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE,
                     trans != 0);
}

int DrawRectExtendGraph(int left, int top, int right, int bottom, int srcX, int srcY, int srcW, int srcH,
                        int handle, int trans) {
  const ImageEntry* image = FindImage(handle);
  if (!image) return -1;
  // The source rectangle is clipped to the image, so a cell of a strip never shows its
  // neighbours.
  SDL_Rect wanted{image->Rect.x + srcX, image->Rect.y + srcY, srcW, srcH};
  SDL_Rect part;
  // What is left after clipping still fills the whole destination: 16 columns asked for from
  // column 24 of a 32-wide image leave 8, stretched over the full width. An empty overlap draws
  // nothing and returns 0.
  if (!SDL_IntersectRect(&wanted, &image->Rect, &part)) return 0;
  DrawSource src = SourceOf(*image);
  src.Rect = part;
  return DrawBetweenCorners(src, left, top, right, bottom, trans != 0);
}

int DrawBox(int left, int top, int right, int bottom, unsigned int colour, int fill) {
  if (!DisplayIsOpen()) return -1;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Right and bottom are exclusive: corners 10 and 20 give a width of 10, columns 10 to 19.
  return DrawRectangle(SDL_Rect{left, top, right - left, bottom - top}, colour, fill != 0);
}

int GetDrawScreenPixel(int x, int y) {
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer) return -1;
  if (x < 0 || y < 0 || x >= CurrentDrawTargetWidth() || y >= CurrentDrawTargetHeight()) return -1;
  // Has to come before the read, since draws may so far be only recorded or held back.
  if (!MaterialiseDrawTarget()) return -1;
  const SDL_Rect one{x, y, 1, 1};
  Uint32 pixel = 0;
  if (SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_RGB888, &pixel, sizeof pixel) != 0) return -1;
  // Dropping the unused top byte keeps a colour from ever being negative, so it cannot be confused
  // with the -1 of a failure.
  return static_cast<int>(pixel & 0xFFFFFF);
}

int SaveDrawScreenPNG(const char* path) {
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer || !path) return -1;
  std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(SDL_CreateRGBSurfaceWithFormat(
      0, BackBufferWidth(), BackBufferHeight(), 32, SDL_PIXELFORMAT_RGB888));
  if (!shot) return -1;
  // The picture saved is the back buffer, whichever target is selected. Outstanding draws are
  // settled first, or the read would miss them.
  SettleHeldBackDraws();
  SettleBackBuffer();
  SDL_SetRenderTarget(renderer, BackBufferTarget());
  const bool read = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shot->pixels, shot->pitch) == 0;
  // The renderer was moved directly, behind the pipeline's back, so the game's target and clip are
  // put back before the result is checked and on failure too.
  RestoreDrawTarget();
  if (!read || IMG_SavePNG(shot.get(), path) != 0) {
    std::fprintf(stderr, "orvessa: cannot save %s: %s\n", path, SDL_GetError());
    return -1;
  }
  return 0;
}
