#include "platform/sdl/FontCalls.h"

// The package ships SDL2_ttf.dll beside the game and links it, as it does SDL2_mixer.dll.
const FontCalls* LoadFontCalls() {
  static const FontCalls calls{&TTF_Init,           &TTF_WasInit,        &TTF_Quit,
                               &TTF_OpenFont,       &TTF_CloseFont,      &TTF_SetFontSize,
                               &TTF_SetFontOutline, &TTF_GetFontOutline, &TTF_FontLineSkip,
                               &TTF_SizeUTF8,       &TTF_RenderUTF8_Blended};
  return &calls;
}
