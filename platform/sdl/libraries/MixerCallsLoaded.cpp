/*
 * Opens SDL_mixer while the program runs and collects its functions in one static table, handed
 * out by LoadMixerCalls. The outcome of the first call, table or nullptr, holds for the rest of
 * the run.
 */
#include "platform/sdl/MixerCalls.h"

#include <SDL_loadso.h>

#include <mutex>

#include "platform/sdl/libraries/ResolveCall.h"

namespace {

constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

const MixerCalls* Load() {
  static MixerCalls calls;
  // The handle stays open on success, because the table's pointers lead into the loaded library.
  void* library = SDL_LoadObject(kMixerLibrary);
  if (library == nullptr) return nullptr;
  const bool complete =
      ResolveCall(library, "Mix_OpenAudio", calls.OpenAudio) &&
      ResolveCall(library, "Mix_Init", calls.Init) &&
      ResolveCall(library, "Mix_QuerySpec", calls.QuerySpec) &&
      ResolveCall(library, "Mix_AllocateChannels", calls.AllocateChannels) &&
      ResolveCall(library, "Mix_PlayChannel", calls.PlayChannel) &&
      ResolveCall(library, "Mix_HaltChannel", calls.HaltChannel) &&
      ResolveCall(library, "Mix_Volume", calls.Volume) &&
      ResolveCall(library, "Mix_LoadWAV_RW", calls.LoadWAV_RW) &&
      ResolveCall(library, "Mix_QuickLoad_RAW", calls.QuickLoad_RAW) &&
      ResolveCall(library, "Mix_FreeChunk", calls.FreeChunk) &&
      ResolveCall(library, "Mix_CloseAudio", calls.CloseAudio) &&
      ResolveCall(library, "Mix_Quit", calls.Quit);
  return complete ? &calls : nullptr;
}

}  // namespace

const MixerCalls* LoadMixerCalls() {
  static std::once_flag once;
  static const MixerCalls* calls = nullptr;
  // Threads arriving during the first load wait here until it ends, so none sees a half-filled
  // table.
  std::call_once(once, [] { calls = Load(); });
  return calls;
}
