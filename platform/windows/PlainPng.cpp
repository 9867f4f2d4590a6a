// The Windows build has no PNG library of its own: SDL_image decodes every picture.
#include "platform/sdl/PictureFile.h"

SDL_Surface* DecodePlainPng(const FileBytes& /*bytes*/) { return nullptr; }

bool DecodePlainPngRows(const FileBytes& /*bytes*/, const std::function<void(int y, Uint32* row)>& /*onRow*/) {
  return false;
}

bool PeekPlainPng(const FileBytes& /*bytes*/, int* /*width*/, int* /*height*/) { return false; }
