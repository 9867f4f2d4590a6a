// The default font: face, size and edge setting, and the open TrueType fonts behind them.
// Internal to the SDL platform.
#pragma once

#include <SDL_ttf.h>

#include <string>

struct FontFace {
  TTF_Font* Body = nullptr;
  // The same face with a one-pixel outline, drawn under Body in the edge colour.
  TTF_Font* Edge = nullptr;
  // Identifies the face and size in cache keys.
  std::string Key;
};

// Starts SDL_ttf and finds the Japanese font. Returns false, after a message on stderr, if
// there is none; text then draws nothing and the game runs on. The font itself opens at
// its first use (CurrentFontFace), which says on stderr if it cannot.
bool OpenFonts();
// Closes every font and SDL_ttf.
void CloseFonts();
// The default font at the current size; nullptr if there is none.
const FontFace* CurrentFontFace();
bool CurrentFontHasEdge();
