// A loaded picture's texture, made at the picture's first draw. Internal to the SDL
// platform.
//
// A scene loads every picture it may show before its first frame, but shows some only
// later: the iris mask, for one, is drawn over an open iris, which changes nothing and is
// skipped (see SurfaceContent.h). Such a picture keeps its decoded pixels, not a texture,
// until it really reaches the screen; its first draw copies them into the texture and
// frees them, except on SDL's software renderer, which turns pictures from their pixels
// (TurnedPicture.h) and cannot read a texture back.
#pragma once

#include <SDL.h>

// How a picture's rows are made ready for its texture: the transparent colour in force at
// its loading turned into alpha 0. Reports whether any pixel of the row is not opaque.
struct TransparentColour {
  bool Set = false;
  Uint32 Key = 0;  // 0xRRGGBB

  bool PrepareRow(Uint32* row, int width) const;
};

class PictureTexture {
 public:
  // Takes the picture's pixels (32 bits per pixel, 0xAARRGGBB); the texture will have
  // the given format.
  PictureTexture(SDL_Surface* pixels, Uint32 format);
  ~PictureTexture();
  PictureTexture(const PictureTexture&) = delete;
  PictureTexture& operator=(const PictureTexture&) = delete;

  // The texture, made on the first call (the pixels are freed then); nullptr
  // if it could not be made, which is reported once on stderr. Does not block.
  SDL_Texture* Get();
  // The pixels, where they are kept after the texture is made; nullptr elsewhere.
  const SDL_Surface* KeptPixels() const { return Texture ? Pixels : nullptr; }

 private:
  SDL_Texture* MakeFromPixels(SDL_Renderer* renderer);

  SDL_Surface* Pixels = nullptr;
  Uint32 Format;
  SDL_Texture* Texture = nullptr;
};

// Whether the renderer can hold a texture of this size; a picture that cannot is
// refused when it is loaded, not when it is first drawn.
bool FitsInTexture(int width, int height);
