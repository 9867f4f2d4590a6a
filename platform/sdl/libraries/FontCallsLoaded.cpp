/*
 * Looks up the SDL_ttf functions at run time, so a library that cannot be opened shows as a
 * nullptr table the caller can test for. LoadFontCalls runs Load once and gives every caller that
 * same result.
 */
#include "platform/sdl/FontCalls.h"

#include <SDL_loadso.h>

#include <mutex>

#include "platform/sdl/libraries/ResolveCall.h"

namespace {

constexpr const char* kFontLibrary = "libSDL2_ttf-2.0.so.0";

const FontCalls* Load() {
  static FontCalls calls;
  void* library = SDL_LoadObject(kFontLibrary);
  if (library == nullptr) return nullptr;
  // The chain stops at the first name that fails to resolve; the partly filled table is then
  // withheld.
  const bool complete =
      ResolveCall(library, "TTF_Init", calls.Init) &&
      ResolveCall(library, "TTF_WasInit", calls.WasInit) &&
      ResolveCall(library, "TTF_Quit", calls.Quit) &&
      ResolveCall(library, "TTF_OpenFont", calls.OpenFont) &&
      ResolveCall(library, "TTF_CloseFont", calls.CloseFont) &&
      ResolveCall(library, "TTF_SetFontSize", calls.SetFontSize) &&
      ResolveCall(library, "TTF_SetFontOutline", calls.SetFontOutline) &&
      ResolveCall(library, "TTF_GetFontOutline", calls.GetFontOutline) &&
      ResolveCall(library, "TTF_FontLineSkip", calls.FontLineSkip) &&
      ResolveCall(library, "TTF_SizeUTF8", calls.SizeUTF8) &&
      ResolveCall(library, "TTF_RenderUTF8_Blended", calls.RenderUTF8_Blended);
  return complete ? &calls : nullptr;
}

}  // namespace

const FontCalls* LoadFontCalls() {
  static std::once_flag once;
  static const FontCalls* calls = nullptr;
  // Failure is kept too: after one nullptr, later calls don't try again.
  std::call_once(once, [] { calls = Load(); });
  return calls;
}
