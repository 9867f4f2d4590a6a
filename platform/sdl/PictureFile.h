// Reading picture files into the one pixel layout the image table keeps. Internal to the
// SDL platform.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

using FileBytes = std::vector<unsigned char>;

// The whole file; false with SDL's error set if it cannot be read.
bool ReadWholeFile(const std::string& path, FileBytes& bytes);

// The picture held in a file's bytes, in a new 32-bit ARGB surface (alpha 255 where the
// file has none); nullptr with SDL's error set if it cannot be decoded. The caller frees
// the surface. Safe from any thread.
SDL_Surface* DecodeArgbPicture(const FileBytes& bytes);

// The same for the common PNG the game ships (8-bit RGB or RGBA, not interlaced, without
// a transparent colour or colour-space chunks), decoded straight into the surface:
// nullptr for any other file, which SDL_image then decodes. A build without its own PNG
// decoder returns nullptr for every file.
SDL_Surface* DecodePlainPng(const FileBytes& bytes);

// Whether DecodePlainPng would take the file, and the picture's size, from the header
// alone; false for any other file. Safe from any thread.
bool PeekPlainPng(const FileBytes& bytes, int* width, int* height);
