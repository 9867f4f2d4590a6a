#include "platform/sdl/TurnedPicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace {

// A pixel's four channels spread into 16-bit lanes of one word (blue, red, green, alpha
// from the lowest), so that one multiplication weighs them all.
inline std::uint64_t Spread(Uint32 pixel) {
  const std::uint64_t wide = pixel;
  return (wide | (wide << 24)) & 0x00FF00FF00FF00FFull;
}

inline Uint32 Pack(std::uint64_t lanes) { return static_cast<Uint32>(lanes | (lanes >> 24)); }

// Two spread pixels mixed with weights 256 - f and f (f in 0..255), rounded.
inline std::uint64_t Lerp(std::uint64_t a, std::uint64_t b, std::uint64_t f) {
  constexpr std::uint64_t kHalf = 0x0080008000800080ull;
  return ((a * (256 - f) + b * f + kHalf) >> 8) & 0x00FF00FF00FF00FFull;
}

// The whole pixels of clip that the turned rectangle's corners span; false if none. Far
// off or not finite, a draw spans none, and no coordinate beyond clip reaches an int.
bool Bounds(double cx, double cy, double halfW, double halfH, double cosine, double sine, const SDL_Rect& clip,
            SDL_Rect& bounds) {
  double left = cx, right = cx, top = cy, bottom = cy;
  for (const double sx : {-halfW, halfW}) {
    for (const double sy : {-halfH, halfH}) {
      const double x = cx + sx * cosine - sy * sine;
      const double y = cy + sx * sine + sy * cosine;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return false;
  const double clipLeft = clip.x, clipRight = clip.x + clip.w, clipTop = clip.y, clipBottom = clip.y + clip.h;
  const int x0 = static_cast<int>(std::floor(std::clamp(left, clipLeft, clipRight)));
  const int x1 = static_cast<int>(std::ceil(std::clamp(right, clipLeft, clipRight)));
  const int y0 = static_cast<int>(std::floor(std::clamp(top, clipTop, clipBottom)));
  const int y1 = static_cast<int>(std::ceil(std::clamp(bottom, clipTop, clipBottom)));
  bounds = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
  return bounds.w > 0 && bounds.h > 0;
}

// Narrows the columns [first, end) of a row to those where value + step * column lies in
// [0, limit): value is linear along the row.
void KeepInside(double value, double step, double limit, int& first, int& end) {
  if (step == 0.0) {
    if (!(value >= 0.0 && value < limit)) end = first;
    return;
  }
  // Where the value reaches 0 and limit; going down the row, 0 is the end it may take.
  const double atZero = -value / step, atLimit = (limit - value) / step;
  const double low = step > 0.0 ? std::ceil(atZero) : std::floor(atLimit) + 1.0;
  const double high = step > 0.0 ? std::ceil(atLimit) : std::floor(atZero) + 1.0;
  const double begin = first, stop = end;
  first = static_cast<int>(std::clamp(low, begin, stop));
  end = static_cast<int>(std::clamp(high, begin, stop));
}

}  // namespace

bool TurnPicture(const SDL_Surface& picture, const SDL_Rect& from, const SDL_FRect& to, double angleDegrees,
                 SDL_RendererFlip flip, const SDL_Rect& clip, TurnedPicture& out) {
  // Shrunk this far, a picture covers less than a pixel, and the steps through it would
  // overflow their fixed point.
  constexpr double kMostShrunk = 65536.0;
  if (from.w <= 0 || from.h <= 0 || !(to.w * kMostShrunk > from.w) || !(to.h * kMostShrunk > from.h)) return false;
  const double radians = angleDegrees * std::numbers::pi / 180.0;
  const double cosine = std::cos(radians), sine = std::sin(radians);
  const double cx = to.x + to.w / 2.0, cy = to.y + to.h / 2.0;
  if (!Bounds(cx, cy, to.w / 2.0, to.h / 2.0, cosine, sine, clip, out.Area)) return false;
  out.Pixels.assign(static_cast<size_t>(out.Area.w) * out.Area.h, 0);

  // A pixel centre (x, y) of the target, turned back about the centre, lands at (lx, ly)
  // in the unturned rectangle, 0..w by 0..h; mirroring runs those from the other side.
  // Both are linear in x and y, and so are the picture coordinates they give.
  const double scaleX = from.w / static_cast<double>(to.w), scaleY = from.h / static_cast<double>(to.h);
  const double mirrorX = (flip & SDL_FLIP_HORIZONTAL) ? -1.0 : 1.0;
  const double mirrorY = (flip & SDL_FLIP_VERTICAL) ? -1.0 : 1.0;
  const Uint32* source = static_cast<const Uint32*>(picture.pixels);
  const std::ptrdiff_t pitch = picture.pitch / 4;
  const Uint32* part = source + static_cast<std::ptrdiff_t>(from.y) * pitch + from.x;
  const int lastX = from.w - 1, lastY = from.h - 1;
  const int areaX = out.Area.x, areaY = out.Area.y, areaW = out.Area.w, areaH = out.Area.h;
  // Along a row, one column to the right moves the unturned position by this much.
  const double stepX = mirrorX * cosine, stepY = -mirrorY * sine;
  // Picture coordinates go along a row in 1/65536ths of a pixel, shifted by one so that
  // they stay positive at the border.
  constexpr double kOne = 65536.0;
  const int64_t stepU = std::llround(stepX * scaleX * kOne), stepV = std::llround(stepY * scaleY * kOne);
  for (int row = 0; row < areaH; ++row) {
    const double dy = areaY + row + 0.5 - cy;
    const double dx = areaX + 0.5 - cx;
    const double lx = mirrorX * (dx * cosine + dy * sine) + to.w / 2.0;
    const double ly = mirrorY * (dy * cosine - dx * sine) + to.h / 2.0;
    int first = 0, end = areaW;
    KeepInside(lx, stepX, to.w, first, end);
    KeepInside(ly, stepY, to.h, first, end);
    if (first >= end) continue;
    int64_t u = std::llround(((lx + stepX * first) * scaleX + 0.5) * kOne);
    int64_t v = std::llround(((ly + stepY * first) * scaleY + 0.5) * kOne);
    Uint32* target = &out.Pixels[static_cast<size_t>(row) * areaW];
    for (int column = first; column < end; ++column, u += stepU, v += stepV) {
      const int left = static_cast<int>(u >> 16) - 1, up = static_cast<int>(v >> 16) - 1;
      const std::uint64_t fx = static_cast<std::uint64_t>(u >> 8) & 0xFF;
      const std::uint64_t fy = static_cast<std::uint64_t>(v >> 8) & 0xFF;
      const int x0 = std::clamp(left, 0, lastX), x1 = std::clamp(left + 1, 0, lastX);
      const Uint32* top = part + std::clamp(up, 0, lastY) * pitch;
      const Uint32* bottom = part + std::clamp(up + 1, 0, lastY) * pitch;
      const std::uint64_t upper = Lerp(Spread(top[x0]), Spread(top[x1]), fx);
      const std::uint64_t lower = Lerp(Spread(bottom[x0]), Spread(bottom[x1]), fx);
      target[column] = Pack(Lerp(upper, lower, fy));
    }
  }
  return true;
}
