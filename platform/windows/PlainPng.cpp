// The Windows build has no PNG library of its own: SDL_image reads every picture.
#include "platform/sdl/PictureFile.h"

SDL_Surface* ReadPlainPng(const char* /*path*/) { return nullptr; }
