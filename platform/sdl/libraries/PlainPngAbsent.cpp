// The Windows build has no PNG library of its own: SDL_image decodes every picture.
#include "platform/sdl/PictureFile.h"

SDL_Surface* DecodePlainPng(const FileBytes& /*bytes*/) { return nullptr; }

bool PeekPlainPng(const FileBytes& /*bytes*/, int* /*width*/, int* /*height*/) { return false; }
