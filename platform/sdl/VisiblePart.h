// Where a picture can show at all: outside its visible part every pixel is fully
// transparent, so a blended draw of the rest changes nothing and can be left out.
// Internal to the SDL platform.
#pragma once

#include <SDL.h>

// The smallest rectangle holding every pixel of a 32-bit ARGB surface whose alpha is not
// zero, grown by one pixel on each side (as far as the surface goes) for the neighbours
// that smooth filtering blends in at its edge. Empty (0x0 at 0,0) when every pixel is
// fully transparent. Does not keep the surface.
SDL_Rect VisiblePart(const SDL_Surface& picture);
