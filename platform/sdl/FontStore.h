// The default font: face, size and edge setting, and the open TrueType fonts behind them.
// Internal to the SDL platform.
#pragma once

#include <SDL_ttf.h>

#include <string>

struct FontCalls;

struct FontFace {
  TTF_Font* Body = nullptr;
  // The same face with a one-pixel outline, drawn under Body in the edge colour.
  TTF_Font* Edge = nullptr;
  // Identifies the face and size in cache keys.
  std::string Key;
};

// Finds the Japanese font and starts loading SDL_ttf and opening the font on a thread of
// its own; does not wait for it. Returns false, after a message on stderr, if there is no
// Japanese font; text then draws nothing and the game runs on. The first use of a face
// (CurrentFontFace) waits for the thread, and says on stderr if SDL_ttf or the font
// could not be started or opened.
bool OpenFonts();
// Closes every font and SDL_ttf, after waiting for the thread if it still runs.
void CloseFonts();
// The default font at the current size; nullptr if there is none. May block while the
// start-up thread finishes.
const FontFace* CurrentFontFace();
bool CurrentFontHasEdge();
// The SDL_ttf calls; only for a face CurrentFontFace has given.
const FontCalls& FontLibrary();
