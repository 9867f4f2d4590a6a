// Reading picture files into the one pixel layout the image table keeps. Internal to the
// SDL platform.
#pragma once

#include <SDL.h>

// The picture in a new 32-bit ARGB surface (alpha 255 where the file has none); nullptr
// with SDL's error set if the file cannot be read or decoded. The caller frees the
// surface. Safe from any thread.
SDL_Surface* ReadArgbPicture(const char* path);

// The same for the common PNG the game ships (8-bit RGB or RGBA, not interlaced, without
// a transparent colour or colour-space chunks), decoded straight into the surface:
// nullptr for any other file, which SDL_image then reads. A build without its own PNG
// decoder returns nullptr for every file.
SDL_Surface* ReadPlainPng(const char* path);
