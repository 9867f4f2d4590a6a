/*
 * Matches the draws that open a frame against Kept and puts one picture in their place. Cleared
 * starts a frame, Take holds draws back while they match and shows the picture at the last one,
 * and Settle replays the held draws in order if the match breaks off. FrameEnded then compares the
 * frame with the one before and decides whether Kept stays, is remade or is dropped.
 */
#include "platform/sdl/FramePrefix.h"

#include <algorithm>
#include <utility>

namespace {

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

bool SameFRect(const SDL_FRect& a, const SDL_FRect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool SameSource(const DrawSource& a, const DrawSource& b) {
  return a.Texture == b.Texture && SameRect(a.Rect, b.Rect) && a.MayBeTransparent == b.MayBeTransparent &&
         a.White == b.White && a.Lasting == b.Lasting && a.Surface == b.Surface;
}

std::size_t SharedLength(const std::vector<DrawRecord>& a, const std::vector<DrawRecord>& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<long>(std::min(a.size(), b.size())),
                                                b.begin())
                                      .first -
                                  a.begin());
}

}  // namespace

bool operator==(const DrawRecord& a, const DrawRecord& b) {
  return a.IsRectangle == b.IsRectangle && SameSource(a.Source, b.Source) && SameFRect(a.Dst, b.Dst) &&
         a.Angle == b.Angle && a.Flip == b.Flip && a.Trans == b.Trans && SameRect(a.Rect, b.Rect) &&
         a.Colour == b.Colour && a.Filled == b.Filled && a.BlendMode == b.BlendMode &&
         a.BlendParam == b.BlendParam && a.BrightR == b.BrightR && a.BrightG == b.BrightG &&
         a.BrightB == b.BrightB && SameRect(a.Clip, b.Clip);
}

void FramePrefix::Cleared(Uint32 colour) {
  // Draws held back until now would be cleared away: there is nothing to make.
  Matching = Enabled && Picture && !Kept.empty() && KeptColour == colour;
  Matched = 0;
  InFrame = Enabled;
  Open = Enabled;
  ClearColour = colour;
  Current.clear();
}

bool FramePrefix::Take(const DrawRecord& draw) {
  if (!InFrame) return false;
  const bool lasting = draw.IsRectangle || draw.Source.Lasting;
  if (!lasting) {
    // This draw belongs on top of the held ones, so they must reach the back buffer first.
    Settle();
    Open = false;
    return false;
  }
  if (Open) Current.push_back(draw);
  if (!Matching) return false;
  // With three draws kept, two matches are held back and the third shows the picture; a mismatch
  // at the third replays two and leaves that draw to the caller.
  if (Kept[Matched] == draw) {
    if (++Matched == Kept.size()) {
      Matching = false;
      Drawer.ShowPicture(Picture);
      ++Shown;
    }
    return true;
  }
  Settle();
  return false;
}

void FramePrefix::Settle() {
  if (!Matching) return;
  Matching = false;
  for (std::size_t i = 0; i < Matched; ++i) Drawer.Replay(Kept[i]);
}

void FramePrefix::FrameEnded() {
  Settle();
  if (HavePrevious) {
    // A changed clear colour counts as nothing shared; that 0 holds the minimum down until 30
    // newer entries push it out.
    Shared.push_back(InFrame && ClearColour == PreviousColour ? SharedLength(Current, Previous) : 0);
    if (Shared.size() > kFramesCompared) Shared.pop_front();
  }
  // Kept for the frames to come: what every frame compared started with.
  const std::size_t steady = Shared.size() >= 2 ? *std::min_element(Shared.begin(), Shared.end()) : 0;
  const bool keptStillFits = !Kept.empty() && KeptColour == ClearColour && Kept.size() <= Current.size() &&
                             std::equal(Kept.begin(), Kept.end(), Current.begin());
  // With 5 draws kept and steady at 8, the picture is remade for 8; with steady at 0, a Kept that
  // still fits stays.
  if (steady >= kWorthKeeping && !(keptStillFits && Kept.size() == steady)) {
    MakePicture(steady);
  } else if (!keptStillFits) {
    Kept.clear();
  }
  std::swap(Previous, Current);
  Current.clear();
  PreviousColour = ClearColour;
  HavePrevious = true;
  InFrame = Open = false;
}

void FramePrefix::MakePicture(std::size_t length) {
  Kept.assign(Current.begin(), Current.begin() + static_cast<long>(length));
  KeptColour = ClearColour;
  // An empty Kept stops Cleared from matching against a picture that was not drawn.
  if (!Drawer.Render(Picture, ClearColour, Kept)) Kept.clear();
}

void FramePrefix::Forget() {
  // The held draws are replayed out of Kept, so this comes before clearing it.
  Settle();
  Kept.clear();
  Previous.clear();
  HavePrevious = false;
  Current.clear();
  Shared.clear();
  // The rest of this frame no longer starts at its clear.
  Open = false;
}

void FramePrefix::SetEnabled(bool enabled) {
  Forget();
  Enabled = enabled;
  if (!enabled) InFrame = false;
}

void FramePrefix::Release() {
  Forget();
  if (Picture) SDL_DestroyTexture(Picture);
  Picture = nullptr;
}
