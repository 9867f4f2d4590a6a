// The game's pictures decoded by libpng straight into the surface they are kept in.
// SDL_image would decode a 640x480 RGB picture into a 24-bit surface first and the
// conversion to ARGB would write a second one: on a machine where every fresh page of
// memory is slow to touch, that buffer is a good part of what the first frame waits for.
#include <png.h>

#include <cstring>
#include <memory>

#include "platform/sdl/PictureFile.h"

namespace {

// What a decode owns, on the heap: libpng leaves through longjmp, which restores no local
// variable changed after setjmp.
struct Decoding {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  const FileBytes* Bytes = nullptr;
  size_t Position = 0;
  SDL_Surface* Surface = nullptr;
  std::vector<png_bytep> Rows;

  ~Decoding() {
    png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    SDL_FreeSurface(Surface);
  }
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
// The file then goes to SDL_image, which reports what is wrong with it.
void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

void ReadBytes(png_structp png, png_bytep out, size_t length) {
  auto* decoding = static_cast<Decoding*>(png_get_io_ptr(png));
  if (decoding->Bytes->size() - decoding->Position < length) png_error(png, "file cut short");
  std::memcpy(out, decoding->Bytes->data() + decoding->Position, length);
  decoding->Position += length;
}

bool IsPlain(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  const png_uint_32 colourSpace = PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP | PNG_INFO_cHRM;
  return png_get_bit_depth(png, info) == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
         png_get_interlace_type(png, info) == PNG_INTERLACE_NONE && png_get_valid(png, info, PNG_INFO_tRNS) == 0 &&
         png_get_valid(png, info, colourSpace) == 0;
}

// ARGB8888 is a 32-bit value: in memory B, G, R, A on a little-endian machine.
void AskForArgb(png_structp png, png_infop info) {
  const bool hasAlpha = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA;
  if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
    png_set_bgr(png);
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else if (hasAlpha) {
    png_set_swap_alpha(png);
  } else {
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  }
}

// A decoding of the bytes ready to read; nullptr if libpng cannot start.
std::unique_ptr<Decoding> StartDecoding(const FileBytes& bytes) {
  auto decoding = std::make_unique<Decoding>();
  decoding->Bytes = &bytes;
  decoding->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!decoding->Png) return nullptr;
  decoding->Info = png_create_info_struct(decoding->Png);
  if (!decoding->Info) return nullptr;
  png_set_read_fn(decoding->Png, decoding.get(), ReadBytes);
  // Every chunk's CRC already guards the compressed data; zlib's own checksum over what it
  // inflates cost about a fifth of the inflating.
  png_set_option(decoding->Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  return decoding;
}

// False if the file is not a plain PNG or libpng gave up on its header.
bool ReadHeader(Decoding& decoding) {
  if (setjmp(png_jmpbuf(decoding.Png))) return false;
  png_read_info(decoding.Png, decoding.Info);
  return IsPlain(decoding.Png, decoding.Info);
}

// False if libpng gave up; the surface is then incomplete.
bool Decode(Decoding& decoding) {
  if (!ReadHeader(decoding)) return false;
  if (setjmp(png_jmpbuf(decoding.Png))) return false;
  const png_uint_32 width = png_get_image_width(decoding.Png, decoding.Info);
  const png_uint_32 height = png_get_image_height(decoding.Png, decoding.Info);
  decoding.Surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
  if (!decoding.Surface) return false;
  AskForArgb(decoding.Png, decoding.Info);
  png_read_update_info(decoding.Png, decoding.Info);
  decoding.Rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    decoding.Rows[y] = static_cast<png_bytep>(decoding.Surface->pixels) + y * decoding.Surface->pitch;
  }
  png_read_image(decoding.Png, decoding.Rows.data());
  png_read_end(decoding.Png, nullptr);
  return true;
}

}  // namespace

SDL_Surface* DecodePlainPng(const FileBytes& bytes) {
  const std::unique_ptr<Decoding> decoding = StartDecoding(bytes);
  if (!decoding || !Decode(*decoding)) return nullptr;
  SDL_Surface* surface = decoding->Surface;
  decoding->Surface = nullptr;
  return surface;
}

bool PeekPlainPng(const FileBytes& bytes, int* width, int* height) {
  const std::unique_ptr<Decoding> decoding = StartDecoding(bytes);
  if (!decoding || !ReadHeader(*decoding)) return false;
  *width = static_cast<int>(png_get_image_width(decoding->Png, decoding->Info));
  *height = static_cast<int>(png_get_image_height(decoding->Png, decoding->Info));
  return true;
}
