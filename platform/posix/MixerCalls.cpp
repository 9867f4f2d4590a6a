/*
 * Opens the SDL2_mixer shared library at run time and fills a static table of pointers to its
 * functions. LoadMixerCalls runs the load once and then keeps handing out its result, either the
 * complete table or null.
 */
#include "platform/sdl/MixerCalls.h"

#include <SDL_loadso.h>

#include <mutex>

namespace {

constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

template <typename Call>
bool Resolve(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(SDL_LoadFunction(library, name));
  return call != nullptr;
}

const MixerCalls* Load() {
  static MixerCalls calls;
  void* library = SDL_LoadObject(kMixerLibrary);
  if (library == nullptr) return nullptr;
  const bool complete =
      Resolve(library, "Mix_OpenAudio", calls.OpenAudio) && Resolve(library, "Mix_Init", calls.Init) &&
      Resolve(library, "Mix_QuerySpec", calls.QuerySpec) &&
      Resolve(library, "Mix_AllocateChannels", calls.AllocateChannels) &&
      Resolve(library, "Mix_PlayChannel", calls.PlayChannel) &&
      Resolve(library, "Mix_HaltChannel", calls.HaltChannel) && Resolve(library, "Mix_Volume", calls.Volume) &&
      Resolve(library, "Mix_LoadWAV_RW", calls.LoadWAV_RW) &&
      Resolve(library, "Mix_QuickLoad_RAW", calls.QuickLoad_RAW) &&
      Resolve(library, "Mix_FreeChunk", calls.FreeChunk) && Resolve(library, "Mix_CloseAudio", calls.CloseAudio) &&
      Resolve(library, "Mix_Quit", calls.Quit);
  return complete ? &calls : nullptr;
}

}  // namespace

const MixerCalls* LoadMixerCalls() {
  static std::once_flag once;
  static const MixerCalls* calls = nullptr;
  // Threads that arrive during the first load wait here until it is done, so none sees a
  // half-filled table. A failed load is remembered too: the library is not tried again.
  std::call_once(once, [] { calls = Load(); });
  return calls;
}
