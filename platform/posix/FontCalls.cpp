/*
 * Loads the SDL2_ttf shared library at run time and looks up its functions by name into one static
 * table. The first LoadFontCalls does the work, and later calls return the same pointer. A null
 * result means the library or one of the functions could not be found.
 */
#include "platform/sdl/FontCalls.h"

#include <SDL_loadso.h>

#include <mutex>

namespace {

constexpr const char* kFontLibrary = "libSDL2_ttf-2.0.so.0";

template <typename Call>
bool Resolve(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(SDL_LoadFunction(library, name));
  return call != nullptr;
}

const FontCalls* Load() {
  static FontCalls calls;
  void* library = SDL_LoadObject(kFontLibrary);
  if (library == nullptr) return nullptr;
  // The chain stops at the first missing name and leaves the later pointers null, so callers get
  // the whole table or nothing.
  const bool complete =
      Resolve(library, "TTF_Init", calls.Init) && Resolve(library, "TTF_WasInit", calls.WasInit) &&
      Resolve(library, "TTF_Quit", calls.Quit) && Resolve(library, "TTF_OpenFont", calls.OpenFont) &&
      Resolve(library, "TTF_CloseFont", calls.CloseFont) && Resolve(library, "TTF_SetFontSize", calls.SetFontSize) &&
      Resolve(library, "TTF_SetFontOutline", calls.SetFontOutline) &&
      Resolve(library, "TTF_GetFontOutline", calls.GetFontOutline) &&
      Resolve(library, "TTF_FontLineSkip", calls.FontLineSkip) && Resolve(library, "TTF_SizeUTF8", calls.SizeUTF8) &&
      Resolve(library, "TTF_RenderUTF8_Blended", calls.RenderUTF8_Blended);
  return complete ? &calls : nullptr;
}

}  // namespace

const FontCalls* LoadFontCalls() {
  static std::once_flag once;
  static const FontCalls* calls = nullptr;
  std::call_once(once, [] { calls = Load(); });
  return calls;
}
