#include "platform/sdl/DrawPipeline.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/Graphics.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/FramePrefix.h"
#include "platform/sdl/PictureTexture.h"
#include "platform/sdl/SoftwareTurn.h"
#include "platform/sdl/SurfaceContent.h"
#include "platform/sdl/WhiteArea.h"

namespace {

struct DrawState {
  int BlendMode = DX_BLENDMODE_NOBLEND;
  int BlendParam = 255;
  Uint8 BrightR = 255, BrightG = 255, BrightB = 255;
  SDL_Texture* Target = nullptr;
  // The back buffer is looked up at each use: it moves between the window itself and a
  // texture as the window's size changes.
  bool TargetIsBackBuffer = true;
  // A MakeScreen surface is the target; its texture may not be made yet.
  DrawSurface* TargetSurface = nullptr;
  int TargetWidth = kLogicalWidth;
  int TargetHeight = kLogicalHeight;
  bool TargetHasAlpha = false;
  SDL_Rect Clip{0, 0, kLogicalWidth, kLogicalHeight};
  bool Shortcuts = true;
  bool TrimsTurnedDraws = true;
  // Opaque copies of transparent pictures are made here for trans 0 draws.
  SDL_Texture* Scratch = nullptr;
  int ScratchWidth = 0, ScratchHeight = 0;
};

SoftwareTurn& Turns() {
  static SoftwareTurn turns;
  return turns;
}

DrawState& State() {
  static DrawState state;
  return state;
}

long trimmedTurns = 0;

Uint8 Scale(int channel, int factor) { return static_cast<Uint8>(channel * factor / 255); }

// A surface whose texture is not made yet is left alone: every draw that reaches it
// materialises it first (or, with the shortcuts off, makes it here).
void ApplyTargetAndClip() {
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer) return;
  DrawState& state = State();
  if (state.TargetIsBackBuffer) state.Target = BackBufferTarget();
  if (DrawSurface* surface = state.TargetSurface) {
    state.Target = IsTrackedSurface(surface) ? surface->MadeTexture() : surface->Texture();
    if (!state.Target) return;
  }
  SDL_SetRenderTarget(renderer, state.Target);
  SDL_RenderSetClipRect(renderer, &state.Clip);
}

// False while the target is a surface without a texture: a draw that gets here would
// otherwise land on whatever the renderer drew on last.
bool TargetIsReady() { return !State().TargetSurface || State().TargetSurface->MadeTexture(); }

// The blend factors for the current mode. Multiply below full strength has no SDL mode
// of its own: dst * (1 - p + p * src) is SDL's MUL mode (src * dst + dst * (1 - srcA))
// with the colour and the alpha both scaled by p.
struct BlendSetting {
  SDL_BlendMode Mode;
  Uint8 Alpha;
  int ColourFactor;
};

BlendSetting CurrentBlend(bool trans) {
  const DrawState& state = State();
  const Uint8 param = static_cast<Uint8>(std::clamp(state.BlendParam, 0, 255));
  switch (state.BlendMode) {
    case DX_BLENDMODE_ALPHA:
      return {SDL_BLENDMODE_BLEND, param, 255};
    case DX_BLENDMODE_ADD:
      return {SDL_BLENDMODE_ADD, param, 255};
    case DX_BLENDMODE_MUL:
      if (param == 255) return {SDL_BLENDMODE_MOD, 255, 255};
      return {SDL_BLENDMODE_MUL, param, param};
    default:
      return {trans ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE, 255, 255};
  }
}

// Copies the picture into the opaque scratch texture so its alpha plays no part.
bool CopyToScratch(DrawSource& src) {
  DrawState& state = State();
  SDL_Renderer* renderer = DisplayRenderer();
  if (!state.Scratch || state.ScratchWidth < src.Rect.w || state.ScratchHeight < src.Rect.h) {
    if (state.Scratch) SDL_DestroyTexture(state.Scratch);
    state.ScratchWidth = std::max(state.ScratchWidth, src.Rect.w);
    state.ScratchHeight = std::max(state.ScratchHeight, src.Rect.h);
    state.Scratch = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                      state.ScratchWidth, state.ScratchHeight);
    if (!state.Scratch) {
      state.ScratchWidth = state.ScratchHeight = 0;
      return false;
    }
  }
  const SDL_Rect to{0, 0, src.Rect.w, src.Rect.h};
  SDL_SetRenderTarget(renderer, state.Scratch);
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetTextureBlendMode(src.Texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(src.Texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(src.Texture, 255);
  SDL_RenderCopy(renderer, src.Texture, &src.Rect, &to);
  ApplyTargetAndClip();
  // Opaque now: nothing of it is transparent to leave out.
  src = DrawSource{.Texture = state.Scratch, .Rect = to, .MayBeTransparent = false, .Visible = std::nullopt};
  return true;
}

bool ClipIsEmpty() { return State().Clip.w <= 0 || State().Clip.h <= 0; }

// One axis of CropToClip: the source span [first, end) to keep, in whole steps of `step`
// source pixels, each of which covers a whole number of destination pixels.
struct AxisCrop {
  int First, End;
  double DstOffset, DstLength;
};

AxisCrop CropAxis(int srcLength, double dstStart, double dstLength, double visibleStart, double visibleEnd) {
  const long dstWhole = std::lround(dstLength);
  const long common = std::gcd(static_cast<long>(srcLength), dstWhole);
  const int step = static_cast<int>(srcLength / common);
  const double scale = dstLength / srcLength;
  // One step more on each side keeps the neighbours that smooth filtering blends in.
  int first = (static_cast<int>(std::floor((visibleStart - dstStart) / scale / step)) - 1) * step;
  int end = (static_cast<int>(std::ceil((visibleEnd - dstStart) / scale / step)) + 1) * step;
  first = std::clamp(first, 0, srcLength);
  end = std::clamp(end, first, srcLength);
  return AxisCrop{first, end, first * scale, (end - first) * scale};
}

// Cuts a stretched copy down to the source pixels that land inside the clip. The software
// renderer stretches a copy that reaches off the target into a buffer as large as the
// whole destination first, so the iris (a mask stretched to 1440x1080) would cost several
// full-screen copies. The cut falls where source and destination pixels both start, a
// step outside what shows, so every visible pixel comes out as the whole stretch makes it.
void CropToClip(SDL_Rect& src, SDL_FRect& dst) {
  const SDL_Rect& clip = State().Clip;
  const bool whole = dst.x == std::floor(dst.x) && dst.y == std::floor(dst.y) && dst.w == std::floor(dst.w) &&
                     dst.h == std::floor(dst.h);
  if (!whole) return;
  const AxisCrop x = CropAxis(src.w, dst.x, dst.w, std::max<double>(dst.x, clip.x),
                              std::min<double>(dst.x + dst.w, clip.x + clip.w));
  const AxisCrop y = CropAxis(src.h, dst.y, dst.h, std::max<double>(dst.y, clip.y),
                              std::min<double>(dst.y + dst.h, clip.y + clip.h));
  src = SDL_Rect{src.x + x.First, src.y + y.First, x.End - x.First, y.End - y.First};
  dst = SDL_FRect{static_cast<float>(dst.x + x.DstOffset), static_cast<float>(dst.y + y.DstOffset),
                  static_cast<float>(x.DstLength), static_cast<float>(y.DstLength)};
}

bool FullBrightness() {
  const DrawState& state = State();
  return state.BrightR == 255 && state.BrightG == 255 && state.BrightB == 255;
}

bool ClipIsWholeTarget() {
  const DrawState& state = State();
  return state.Clip.x == 0 && state.Clip.y == 0 && state.Clip.w == state.TargetWidth &&
         state.Clip.h == state.TargetHeight;
}

bool CoversWholeTarget(const SDL_FRect& dst) {
  const DrawState& state = State();
  return ClipIsWholeTarget() && dst.x <= 0 && dst.y <= 0 && dst.x + dst.w >= static_cast<float>(state.TargetWidth) &&
         dst.y + dst.h >= static_cast<float>(state.TargetHeight);
}

// Multiplying at full strength by a plain white surface leaves every pixel as it is.
bool MultipliesByPlainWhite(const DrawSurface& source) {
  const DrawState& state = State();
  return state.BlendMode == DX_BLENDMODE_MUL && state.BlendParam == 255 && FullBrightness() &&
         source.IsPlainWhite();
}

// True when the draw replaces every pixel of the target with white: an unturned, opaque,
// full-brightness stretch over the whole target of a part of a picture that is white
// wherever it is sampled.
bool PaintsTargetWhite(const DrawSource& src, const SDL_FRect& dst, double angleDegrees, SDL_RendererFlip flip,
                       bool trans) {
  const DrawState& state = State();
  const bool replaces = state.BlendMode == DX_BLENDMODE_NOBLEND && (!trans || !src.MayBeTransparent);
  if (!src.White || !replaces || angleDegrees != 0.0 || flip != SDL_FLIP_NONE || !FullBrightness() ||
      !CoversWholeTarget(dst)) {
    return false;
  }
  return src.White->Covers(SampledSourceRect(src.Rect, dst, state.TargetWidth, state.TargetHeight));
}

// Settles what the draws in and out of tracked surfaces need before a draw. Returns true
// when the draw changes nothing that shows and can be skipped.
bool SkipOrPrepareSurfaces(const DrawSource& src, const SDL_FRect& dst, double angleDegrees, SDL_RendererFlip flip,
                           bool trans) {
  const DrawState& state = State();
  if (IsTrackedSurface(src.Surface)) {
    if (MultipliesByPlainWhite(*src.Surface)) return true;
    src.Surface->Materialise();
    ApplyTargetAndClip();
  }
  if (IsTrackedSurface(state.TargetSurface)) {
    if (PaintsTargetWhite(src, dst, angleDegrees, flip, trans)) {
      state.TargetSurface->RecordPlain(0xFFFFFFFF);
      return true;
    }
    state.TargetSurface->Materialise();
    ApplyTargetAndClip();
    state.TargetSurface->RecordMixed();
  }
  return false;
}

// Drawn unturned at its own size on whole pixels, a picture filtered smoothly gives back
// its own pixels, sampled at their centres. Nearest sampling gives the same for less work
// on a renderer without a GPU (a third less for a full-screen picture).
bool DrawnAtOwnSize(const SDL_Rect& src, const SDL_FRect& dst) {
  return State().Shortcuts && dst.w == static_cast<float>(src.w) && dst.h == static_cast<float>(src.h) &&
         dst.x == std::floor(dst.x) && dst.y == std::floor(dst.y);
}

// SDL sets the mode on the texture at once while earlier draws of it may still be queued,
// so those go first.
void UseScaleMode(SDL_Texture* texture, SDL_ScaleMode wanted) {
  SDL_ScaleMode current = SDL_ScaleModeLinear;
  if (SDL_GetTextureScaleMode(texture, &current) == 0 && current == wanted) return;
  SDL_RenderFlush(DisplayRenderer());
  SDL_SetTextureScaleMode(texture, wanted);
}

// The back buffer's clear may still be waiting (see ClearBackBuffer): it goes first.
void SettleIfBackBuffer() {
  if (State().TargetIsBackBuffer) SettleBackBuffer();
}

bool ReachesOutsideClip(const SDL_FRect& dst) {
  const SDL_Rect& clip = State().Clip;
  return dst.x < clip.x || dst.y < clip.y || dst.x + dst.w > clip.x + clip.w || dst.y + dst.h > clip.y + clip.h;
}

// A turned draw limited to the visible part of its picture: the same rectangle of the
// destination that part covers in the whole draw, turned about the whole draw's centre.
// Where the rest is fully transparent, blending or adding it changes nothing, and a
// renderer without a GPU (llvmpipe) pays for every pixel of the triangles it fills, most
// of all for a round sprite in a square picture. SDL's software renderer resamples a
// turned part differently from the whole, so it always draws the whole.
bool TrimsTurnedDraw(const DrawSource& src, const BlendSetting& blend, bool trans) {
  const bool keepsWhatIsTransparent = blend.Mode == SDL_BLENDMODE_BLEND || blend.Mode == SDL_BLENDMODE_ADD;
  return State().Shortcuts && State().TrimsTurnedDraws && trans && keepsWhatIsTransparent && src.Visible && !DisplayIsSoftwareRendered() &&
         !SDL_RectEquals(&*src.Visible, &src.Rect);
}

int DrawVisiblePartTurned(const DrawSource& src, const SDL_FRect& dst, double angleDegrees,
                          SDL_RendererFlip flip) {
  ++trimmedTurns;
  const SDL_Rect& part = *src.Visible;
  if (part.w <= 0 || part.h <= 0) return 0;
  const float scaleX = dst.w / static_cast<float>(src.Rect.w);
  const float scaleY = dst.h / static_cast<float>(src.Rect.h);
  // A mirrored draw puts the part at the mirrored place of the destination.
  const int fromLeft =
      (flip & SDL_FLIP_HORIZONTAL) ? src.Rect.x + src.Rect.w - (part.x + part.w) : part.x - src.Rect.x;
  const int fromTop =
      (flip & SDL_FLIP_VERTICAL) ? src.Rect.y + src.Rect.h - (part.y + part.h) : part.y - src.Rect.y;
  const SDL_FRect to{dst.x + static_cast<float>(fromLeft) * scaleX, dst.y + static_cast<float>(fromTop) * scaleY,
                     static_cast<float>(part.w) * scaleX, static_cast<float>(part.h) * scaleY};
  const SDL_FPoint centre{dst.x + dst.w / 2.0f - to.x, dst.y + dst.h / 2.0f - to.y};
  return SDL_RenderCopyExF(DisplayRenderer(), src.Texture, &part, &to, angleDegrees, &centre, flip) == 0 ? 0 : -1;
}

// On SDL's software renderer a picture that blends or adds is turned from its pixels:
// the same picture a GPU renderer draws, several times faster than SDL's own turn.
bool TurnsFromPixels(const DrawSource& src, const BlendSetting& blend, bool trans) {
  return DisplayIsSoftwareRendered() && trans && src.Picture && src.Picture->KeptPixels() &&
         (blend.Mode == SDL_BLENDMODE_BLEND || blend.Mode == SDL_BLENDMODE_ADD);
}

int DrawTurnedFromPixels(const DrawSource& src, const SDL_FRect& dst, double angleDegrees, SDL_RendererFlip flip,
                         const BlendSetting& blend) {
  SoftwareTurn& turns = Turns();
  const int prepared = turns.Prepare(DisplayRenderer(), *src.Picture->KeptPixels(), src.Rect, dst, angleDegrees,
                                     flip, State().Clip);
  if (prepared <= 0) return prepared;
  SDL_Texture* turned = turns.Texture();
  Uint8 red = 255, green = 255, blue = 255;
  SDL_GetTextureColorMod(src.Texture, &red, &green, &blue);
  SDL_SetTextureBlendMode(turned, blend.Mode);
  SDL_SetTextureAlphaMod(turned, blend.Alpha);
  SDL_SetTextureColorMod(turned, red, green, blue);
  const SDL_Rect corner{0, 0, turns.Area().w, turns.Area().h};
  return SDL_RenderCopy(DisplayRenderer(), turned, &corner, &turns.Area()) == 0 ? 0 : -1;
}

int DrawTextureNow(const DrawSource& source, const SDL_FRect& dst, double angleDegrees, SDL_RendererFlip flip,
                   bool trans) {
  SDL_Renderer* renderer = DisplayRenderer();
  SettleIfBackBuffer();
  if (SkipOrPrepareSurfaces(source, dst, angleDegrees, flip, trans)) {
    CountSkippedSurfaceDraw();
    return 0;
  }
  const DrawState& state = State();
  DrawSource src = source;
  if (!src.Texture && src.Picture) src.Texture = src.Picture->Get();
  if (!src.Texture && src.Surface) {
    src.Texture = src.Surface->Texture();
    ApplyTargetAndClip();
  }
  if (!src.Texture || !TargetIsReady()) return -1;
  const bool plainCopyDropsAlpha = state.BlendMode == DX_BLENDMODE_NOBLEND && !state.TargetHasAlpha;
  if (!trans && src.MayBeTransparent && !plainCopyDropsAlpha && !CopyToScratch(src)) return -1;

  BlendSetting blend = CurrentBlend(trans);
  // A picture without transparent pixels drawn at full strength covers what is below just
  // as a plain copy does, and the software renderer copies many times faster than it
  // blends (a full-screen backdrop: about 35 us instead of 3 ms).
  if (blend.Mode == SDL_BLENDMODE_BLEND && blend.Alpha == 255 && !src.MayBeTransparent) {
    blend.Mode = SDL_BLENDMODE_NONE;
  }
  SDL_SetTextureBlendMode(src.Texture, blend.Mode);
  SDL_SetTextureAlphaMod(src.Texture, blend.Alpha);
  SDL_SetTextureColorMod(src.Texture, Scale(state.BrightR, blend.ColourFactor),
                         Scale(state.BrightG, blend.ColourFactor), Scale(state.BrightB, blend.ColourFactor));
  if (angleDegrees == 0.0 && flip == SDL_FLIP_NONE) {
    SDL_FRect to = dst;
    if (ReachesOutsideClip(to)) CropToClip(src.Rect, to);
    if (src.Rect.w <= 0 || src.Rect.h <= 0) return 0;
    UseScaleMode(src.Texture, DrawnAtOwnSize(src.Rect, to) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return SDL_RenderCopyF(renderer, src.Texture, &src.Rect, &to) == 0 ? 0 : -1;
  }
  if (TurnsFromPixels(src, blend, trans)) return DrawTurnedFromPixels(src, dst, angleDegrees, flip, blend);
  UseScaleMode(src.Texture, SDL_ScaleModeLinear);
  if (TrimsTurnedDraw(src, blend, trans)) return DrawVisiblePartTurned(src, dst, angleDegrees, flip);
  return SDL_RenderCopyExF(renderer, src.Texture, &src.Rect, &dst, angleDegrees, nullptr, flip) == 0 ? 0
                                                                                                      : -1;
}

int DrawRectangleNow(const SDL_Rect& rect, unsigned int colour, bool filled) {
  SDL_Renderer* renderer = DisplayRenderer();
  SettleIfBackBuffer();
  const DrawState& state = State();
  const BlendSetting blend = CurrentBlend(true);
  const int red = Scale(state.BrightR, blend.ColourFactor);
  const int green = Scale(state.BrightG, blend.ColourFactor);
  const int blue = Scale(state.BrightB, blend.ColourFactor);
  const bool replaces = blend.Mode == SDL_BLENDMODE_NONE || (blend.Mode == SDL_BLENDMODE_BLEND && blend.Alpha == 255);
  if (IsTrackedSurface(state.TargetSurface)) {
    const SDL_FRect area{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.w),
                         static_cast<float>(rect.h)};
    if (filled && replaces && CoversWholeTarget(area)) {
      state.TargetSurface->RecordPlain(Uint32{blend.Alpha} << 24 | Uint32{Scale((colour >> 16) & 0xFF, red)} << 16 |
                                       Uint32{Scale((colour >> 8) & 0xFF, green)} << 8 | Scale(colour & 0xFF, blue));
      CountSkippedSurfaceDraw();
      return 0;
    }
    state.TargetSurface->Materialise();
    ApplyTargetAndClip();
    state.TargetSurface->RecordMixed();
  }
  if (!TargetIsReady()) return -1;
  SDL_SetRenderDrawBlendMode(renderer, replaces ? SDL_BLENDMODE_NONE : blend.Mode);
  SDL_SetRenderDrawColor(renderer, Scale((colour >> 16) & 0xFF, red), Scale((colour >> 8) & 0xFF, green),
                         Scale(colour & 0xFF, blue), blend.Alpha);
  const int result = filled ? SDL_RenderFillRect(renderer, &rect) : SDL_RenderDrawRect(renderer, &rect);
  return result == 0 ? 0 : -1;
}

// ---- The kept picture of the draws frames start with (FramePrefix.h)

// Makes one recorded draw with its own settings on whatever target is selected.
void MakeRecordedDraw(const DrawRecord& draw) {
  DrawState& state = State();
  const DrawState before = state;
  state.BlendMode = draw.BlendMode;
  state.BlendParam = draw.BlendParam;
  state.BrightR = draw.BrightR;
  state.BrightG = draw.BrightG;
  state.BrightB = draw.BrightB;
  state.Clip = draw.Clip;
  ApplyTargetAndClip();
  if (draw.IsRectangle) {
    DrawRectangleNow(draw.Rect, draw.Colour, draw.Filled);
  } else {
    DrawTextureNow(draw.Source, draw.Dst, draw.Angle, draw.Flip, draw.Trans);
  }
  state.BlendMode = before.BlendMode;
  state.BlendParam = before.BlendParam;
  state.BrightR = before.BrightR;
  state.BrightG = before.BrightG;
  state.BrightB = before.BrightB;
  state.Clip = before.Clip;
  ApplyTargetAndClip();
}

class PipelinePrefixDrawer : public PrefixDrawer {
 public:
  void Replay(const DrawRecord& draw) override { MakeRecordedDraw(draw); }

  void ShowPicture(SDL_Texture* picture) override {
    SDL_Renderer* renderer = DisplayRenderer();
    DiscardBackBufferClear();
    SDL_SetRenderTarget(renderer, BackBufferTarget());
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(picture, 255, 255, 255);
    SDL_SetTextureAlphaMod(picture, 255);
    UseScaleMode(picture, SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer, picture, nullptr, nullptr);
    ApplyTargetAndClip();
  }

  bool Render(SDL_Texture*& picture, Uint32 colour, const std::vector<DrawRecord>& draws) override {
    SDL_Renderer* renderer = DisplayRenderer();
    if (!renderer) return false;
    if (!picture) {
      picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, BackBufferWidth(),
                                  BackBufferHeight());
      if (!picture) return false;
    }
    // The picture stands in for the back buffer: same size, no alpha, not a tracked surface.
    DrawState& state = State();
    const DrawState before = state;
    state.Target = picture;
    state.TargetIsBackBuffer = false;
    state.TargetWidth = BackBufferWidth();
    state.TargetHeight = BackBufferHeight();
    state.TargetHasAlpha = false;
    state.Clip = SDL_Rect{0, 0, state.TargetWidth, state.TargetHeight};
    ApplyTargetAndClip();
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                           static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24));
    const bool cleared = SDL_RenderClear(renderer) == 0;
    for (const DrawRecord& draw : draws) MakeRecordedDraw(draw);
    // The scratch texture belongs to the pipeline, not to the settings: it may have grown.
    const DrawState after = state;
    state = before;
    state.Scratch = after.Scratch;
    state.ScratchWidth = after.ScratchWidth;
    state.ScratchHeight = after.ScratchHeight;
    ApplyTargetAndClip();
    return cleared;
  }
};

FramePrefix& Prefix() {
  static PipelinePrefixDrawer drawer;
  static FramePrefix prefix(drawer);
  return prefix;
}

// Draws on the back buffer go through the prefix, which may hold them back.
bool HeldBack(DrawRecord&& draw) {
  const DrawState& state = State();
  if (!state.TargetIsBackBuffer) return false;
  draw.BlendMode = state.BlendMode;
  // Without blending the parameter plays no part: a frame that set it differently draws
  // the same.
  draw.BlendParam = state.BlendMode == DX_BLENDMODE_NOBLEND ? 0 : state.BlendParam;
  draw.BrightR = state.BrightR;
  draw.BrightG = state.BrightG;
  draw.BrightB = state.BrightB;
  draw.Clip = state.Clip;
  return Prefix().Take(draw);
}

}  // namespace

int DrawTexture(const DrawSource& source, const SDL_FRect& dst, double angleDegrees,
                SDL_RendererFlip flip, bool trans) {
  if (!DisplayRenderer() || (!source.Texture && !source.Picture && !source.Surface)) return -1;
  if (ClipIsEmpty() || source.Rect.w <= 0 || source.Rect.h <= 0) return 0;
  DrawSource src = source;
  // Draws on the back buffer are told apart by their texture (FramePrefix.h), so a
  // picture's is made now; a draw elsewhere may yet be skipped, and its picture waits.
  if (!src.Texture && src.Picture && State().TargetIsBackBuffer) {
    src.Texture = src.Picture->Get();
    if (!src.Texture) return -1;
  }
  DrawRecord draw;
  draw.Source = src;
  draw.Dst = dst;
  draw.Angle = angleDegrees;
  draw.Flip = flip;
  draw.Trans = trans;
  if (HeldBack(std::move(draw))) return 0;
  return DrawTextureNow(src, dst, angleDegrees, flip, trans);
}

int DrawRectangle(const SDL_Rect& rect, unsigned int colour, bool filled) {
  if (!DisplayRenderer()) return -1;
  if (ClipIsEmpty() || rect.w <= 0 || rect.h <= 0) return 0;
  DrawRecord draw;
  draw.IsRectangle = true;
  draw.Rect = rect;
  draw.Colour = colour;
  draw.Filled = filled;
  if (HeldBack(std::move(draw))) return 0;
  return DrawRectangleNow(rect, colour, filled);
}

namespace {

void SelectTarget(SDL_Texture* target, DrawSurface* surface, int width, int height, bool hasAlpha) {
  DrawState& state = State();
  state.Target = target;
  state.TargetSurface = surface;
  state.TargetIsBackBuffer = false;
  state.TargetWidth = width;
  state.TargetHeight = height;
  state.TargetHasAlpha = hasAlpha;
  state.Clip = SDL_Rect{0, 0, width, height};
  ApplyTargetAndClip();
}

}  // namespace

void SelectDrawSurface(DrawSurface* surface) {
  SelectTarget(nullptr, surface, surface->Width(), surface->Height(), surface->HasAlpha());
}

int CurrentDrawTargetWidth() { return State().TargetWidth; }
int CurrentDrawTargetHeight() { return State().TargetHeight; }
bool CurrentDrawTargetHasAlpha() { return State().TargetHasAlpha; }

void RestoreDrawTarget() { ApplyTargetAndClip(); }

bool MaterialiseDrawTarget() {
  Prefix().Settle();
  SettleIfBackBuffer();
  if (State().TargetSurface) State().TargetSurface->Materialise();
  ApplyTargetAndClip();
  return TargetIsReady();
}

int ClearDrawTarget(Uint32 colour) {
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer) return -1;
  if (State().TargetIsBackBuffer) {
    ClearBackBuffer(colour);
    Prefix().Cleared(colour);
    return 0;
  }
  if (IsTrackedSurface(State().TargetSurface)) {
    State().TargetSurface->RecordPlain(colour);
    return 0;
  }
  if (!TargetIsReady()) return -1;
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24));
  return SDL_RenderClear(renderer) == 0 ? 0 : -1;
}

void SelectBackBuffer() {
  SelectTarget(BackBufferTarget(), nullptr, BackBufferWidth(), BackBufferHeight(), false);
  State().TargetIsBackBuffer = true;
}

void ForgetDrawSurface(DrawSurface* surface) {
  if (surface && State().TargetSurface == surface) SelectBackBuffer();
}

void ResetDrawState() {
  DrawState& state = State();
  state.BlendMode = DX_BLENDMODE_NOBLEND;
  state.BlendParam = 255;
  state.BrightR = state.BrightG = state.BrightB = 255;
  SelectBackBuffer();
}

void SetDrawShortcuts(bool enabled) {
  Prefix().SetEnabled(enabled);
  State().Shortcuts = enabled;
  SetSurfaceShortcuts(enabled);
  AllowDrawingOnWindow(enabled);
  ApplyTargetAndClip();
}

void SetTurnedDrawTrimming(bool enabled) { State().TrimsTurnedDraws = enabled; }

struct KeepDrawSettings::Kept {
  DrawState Settings;
};

KeepDrawSettings::KeepDrawSettings() : Settings(std::make_unique<Kept>(Kept{State()})) {}

KeepDrawSettings::~KeepDrawSettings() {
  DrawState& state = State();
  // The scratch texture belongs to the pipeline, not to the settings: it may have grown.
  SDL_Texture* scratch = state.Scratch;
  const int scratchWidth = state.ScratchWidth;
  const int scratchHeight = state.ScratchHeight;
  state = Settings->Settings;
  state.Scratch = scratch;
  state.ScratchWidth = scratchWidth;
  state.ScratchHeight = scratchHeight;
  ApplyTargetAndClip();
}

void ReleaseDrawPipeline() {
  Prefix().Release();
  DrawState& state = State();
  if (state.Scratch) SDL_DestroyTexture(state.Scratch);
  Turns().Release();
  state = DrawState{};
}

int SetDrawBlendMode(int mode, int param) {
  if (mode != DX_BLENDMODE_NOBLEND && mode != DX_BLENDMODE_ALPHA && mode != DX_BLENDMODE_ADD &&
      mode != DX_BLENDMODE_MUL) {
    return -1;
  }
  State().BlendMode = mode;
  State().BlendParam = std::clamp(param, 0, 255);
  return 0;
}

int SetDrawBright(int red, int green, int blue) {
  DrawState& state = State();
  state.BrightR = static_cast<Uint8>(std::clamp(red, 0, 255));
  state.BrightG = static_cast<Uint8>(std::clamp(green, 0, 255));
  state.BrightB = static_cast<Uint8>(std::clamp(blue, 0, 255));
  return 0;
}

int SetDrawArea(int left, int top, int right, int bottom) {
  DrawState& state = State();
  const int l = std::clamp(left, 0, state.TargetWidth);
  const int t = std::clamp(top, 0, state.TargetHeight);
  const int r = std::clamp(right, 0, state.TargetWidth);
  const int b = std::clamp(bottom, 0, state.TargetHeight);
  state.Clip = SDL_Rect{l, t, std::max(0, r - l), std::max(0, b - t)};
  if (!ClipIsEmpty()) ApplyTargetAndClip();
  return 0;
}

void EndFrameDrawing() { Prefix().FrameEnded(); }
void SettleHeldBackDraws() { Prefix().Settle(); }
void ForgetRepeatedDraws() { Prefix().Forget(); }
long KeptPicturesShown() { return Prefix().PicturesShown(); }
long TrimmedTurnedDraws() { return trimmedTurns; }
