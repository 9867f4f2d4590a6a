#include "platform/sdl/SdlFirstUse.h"

#include <SDL.h>

void SettleSdlFirstUse() {
  static bool settled = false;
  if (settled) return;
  settled = true;
  // One question works out every feature.
  SDL_HasSSE2();
  // The converters are chosen at the first conversion built; the music decodes on
  // threads of its own, several at once in a game.
  SDL_AudioCVT conversion;
  SDL_BuildAudioCVT(&conversion, AUDIO_S16SYS, 1, 44100, AUDIO_S16SYS, 2, 44100);
}
