#include "platform/sdl/MixerCalls.h"

// The package ships SDL2_mixer.dll beside the game and links it: the DLLs it brings are
// few (Ogg Vorbis and WAV only), and the packaging follows the program's imports.
const MixerCalls* LoadMixerCalls() {
  static const MixerCalls calls{&Mix_OpenAudio,     &Mix_Init,       &Mix_QuerySpec,     &Mix_AllocateChannels,
                                &Mix_PlayChannel,   &Mix_HaltChannel, &Mix_Volume,       &Mix_LoadWAV_RW,
                                &Mix_QuickLoad_RAW, &Mix_FreeChunk,  &Mix_CloseAudio,    &Mix_Quit};
  return &calls;
}
