#include "platform/sdl/SurfaceContent.h"

#include <unordered_map>

#include "platform/sdl/Display.h"

namespace {

struct Content {
  bool Plain = true;
  Uint32 Colour = 0;
  // False while the texture still shows what the surface held before the recorded colour.
  bool Materialised = true;
};

struct Tracker {
  std::unordered_map<SDL_Texture*, Content> Surfaces;
  bool Enabled = true;
  long Skipped = 0;
};

Tracker& State() {
  static Tracker tracker;
  return tracker;
}

Content* Find(SDL_Texture* surface) {
  if (!surface) return nullptr;
  const auto found = State().Surfaces.find(surface);
  return found == State().Surfaces.end() ? nullptr : &found->second;
}

}  // namespace

void TrackSurface(SDL_Texture* surface, Uint32 colour) {
  if (surface) State().Surfaces[surface] = Content{true, colour, true};
}

void ForgetSurface(SDL_Texture* surface) { State().Surfaces.erase(surface); }

bool IsTrackedSurface(SDL_Texture* surface) { return State().Enabled && Find(surface) != nullptr; }

void RecordPlainSurface(SDL_Texture* surface, Uint32 colour) {
  Content* content = Find(surface);
  if (!content) return;
  const bool unchanged = content->Plain && content->Colour == colour && content->Materialised;
  *content = Content{true, colour, unchanged};
}

void RecordMixedSurface(SDL_Texture* surface) {
  if (Content* content = Find(surface)) *content = Content{false, 0, true};
}

bool SurfaceIsPlainWhite(SDL_Texture* surface) {
  const Content* content = State().Enabled ? Find(surface) : nullptr;
  return content && content->Plain && (content->Colour & 0xFFFFFF) == 0xFFFFFF;
}

void MaterialiseSurface(SDL_Texture* surface) {
  Content* content = Find(surface);
  SDL_Renderer* renderer = DisplayRenderer();
  if (!content || content->Materialised || !renderer) return;
  SDL_SetRenderTarget(renderer, surface);
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  const Uint32 colour = content->Colour;
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 24));
  SDL_RenderClear(renderer);
  content->Materialised = true;
}

void SetSurfaceShortcuts(bool enabled) {
  if (!enabled) {
    for (auto& [surface, content] : State().Surfaces) MaterialiseSurface(surface);
  }
  State().Enabled = enabled;
}
long SkippedSurfaceDraws() { return State().Skipped; }
void CountSkippedSurfaceDraw() { ++State().Skipped; }
