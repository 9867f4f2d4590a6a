// The SDL_mixer calls the sounds use, reached through a table, so that where the library
// comes from is the build's choice: Linux loads it with the sound device (with it come
// fourteen more libraries, FluidSynth and JACK among them, that the dynamic linker would
// otherwise map and relocate before the first frame), Windows links it. Internal to the
// SDL platform.
#pragma once

#include <SDL_mixer.h>

struct MixerCalls {
  decltype(&Mix_OpenAudio) OpenAudio = nullptr;
  decltype(&Mix_Init) Init = nullptr;
  decltype(&Mix_QuerySpec) QuerySpec = nullptr;
  decltype(&Mix_AllocateChannels) AllocateChannels = nullptr;
  decltype(&Mix_PlayChannel) PlayChannel = nullptr;
  decltype(&Mix_HaltChannel) HaltChannel = nullptr;
  decltype(&Mix_Volume) Volume = nullptr;
  decltype(&Mix_LoadWAV_RW) LoadWAV_RW = nullptr;
  decltype(&Mix_QuickLoad_RAW) QuickLoad_RAW = nullptr;
  decltype(&Mix_FreeChunk) FreeChunk = nullptr;
  decltype(&Mix_CloseAudio) CloseAudio = nullptr;
  decltype(&Mix_Quit) Quit = nullptr;
};

// Every call filled in, the library loaded on the first use; nullptr (with SDL_GetError
// saying why) if the library or one of its calls is missing. Blocks while the library
// loads; safe from any thread. The library stays loaded until the program ends.
const MixerCalls* LoadMixerCalls();
