/*
 * Reads a file whole into memory and decodes pictures from such bytes, trying the plain PNG
 * decoder before SDL_image.
 */
#include "platform/sdl/PictureFile.h"

#include <SDL_image.h>

bool ReadWholeFile(const std::string& path, FileBytes& bytes) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) return false;
  const Sint64 size = SDL_RWsize(file);
  bool read = size >= 0;
  if (read) {
    bytes.resize(static_cast<size_t>(size));
    // Read as one block, so a short read counts as failure; an empty file skips the read, which
    // would report no block.
    read = size == 0 || SDL_RWread(file, bytes.data(), bytes.size(), 1) == 1;
  }
  SDL_RWclose(file);
  if (!read) SDL_SetError("cannot read %s", path.c_str());
  return read;
}

SDL_Surface* DecodeArgbPicture(const FileBytes& bytes) {
  if (SDL_Surface* plain = DecodePlainPng(bytes)) return plain;
  SDL_Surface* loaded = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
  if (!loaded) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  return argb;
}
