// The SDL_ttf calls the text uses, reached through a table, so that where the library
// comes from is the build's choice: Linux loads it on the thread that opens the font at
// start-up (with it come FreeType, HarfBuzz, GLib and five more libraries that the dynamic
// linker would otherwise map and relocate before the program starts), Windows links it.
// Internal to the SDL platform.
#pragma once

#include <SDL_ttf.h>

struct FontCalls {
  decltype(&TTF_Init) Init = nullptr;
  decltype(&TTF_WasInit) WasInit = nullptr;
  decltype(&TTF_Quit) Quit = nullptr;
  decltype(&TTF_OpenFont) OpenFont = nullptr;
  decltype(&TTF_CloseFont) CloseFont = nullptr;
  decltype(&TTF_SetFontSize) SetFontSize = nullptr;
  decltype(&TTF_SetFontOutline) SetFontOutline = nullptr;
  decltype(&TTF_GetFontOutline) GetFontOutline = nullptr;
  decltype(&TTF_FontLineSkip) FontLineSkip = nullptr;
  decltype(&TTF_SizeUTF8) SizeUTF8 = nullptr;
  decltype(&TTF_RenderUTF8_Blended) RenderUTF8_Blended = nullptr;
};

// Every call filled in, the library loaded on the first use; nullptr (with SDL_GetError
// saying why, on the calling thread) if the library or one of its calls is missing.
// Blocks while the library loads; safe from any thread. The library stays loaded until
// the program ends.
const FontCalls* LoadFontCalls();
