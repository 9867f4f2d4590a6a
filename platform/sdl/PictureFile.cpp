#include "platform/sdl/PictureFile.h"

#include <SDL_image.h>

SDL_Surface* ReadArgbPicture(const char* path) {
  if (SDL_Surface* plain = ReadPlainPng(path)) return plain;
  SDL_Surface* loaded = IMG_Load(path);
  if (!loaded) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  return argb;
}
