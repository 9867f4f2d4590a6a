#include "platform/sdl/PictureTexture.h"

#include <cstdio>

#include "platform/sdl/Display.h"

bool TransparentColour::PrepareRow(Uint32* row, int width) const {
  if (Set) {
    for (int x = 0; x < width; ++x) {
      if ((row[x] & 0xFFFFFF) == Key) row[x] = Key;
    }
  }
  // One AND over the row, without a branch per pixel, so that it vectorises.
  Uint32 alphas = 0xFF000000;
  for (int x = 0; x < width; ++x) alphas &= row[x];
  return alphas != 0xFF000000;
}

PictureTexture::PictureTexture(SDL_Surface* pixels, Uint32 format) : Pixels(pixels), Format(format) {}

PictureTexture::~PictureTexture() {
  if (Texture) SDL_DestroyTexture(Texture);
  SDL_FreeSurface(Pixels);
}

SDL_Texture* PictureTexture::MakeFromPixels(SDL_Renderer* renderer) {
  SDL_Texture* texture = SDL_CreateTexture(renderer, Format, SDL_TEXTUREACCESS_STATIC, Pixels->w, Pixels->h);
  if (texture && SDL_UpdateTexture(texture, nullptr, Pixels->pixels, Pixels->pitch) != 0) {
    SDL_DestroyTexture(texture);
    texture = nullptr;
  }
  return texture;
}

SDL_Texture* PictureTexture::Get() {
  if (Texture || !Pixels) return Texture;
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer) return nullptr;
  Texture = MakeFromPixels(renderer);
  if (!Texture) std::fprintf(stderr, "orvessa: cannot make a texture: %s\n", SDL_GetError());
  // Made or not, a failure is not retried every frame. Only turned draws on the software
  // renderer read the pixels again.
  if (!Texture || !DisplayIsSoftwareRendered()) {
    SDL_FreeSurface(Pixels);
    Pixels = nullptr;
  }
  return Texture;
}

bool FitsInTexture(int width, int height) {
  SDL_RendererInfo info{};
  if (!DisplayRenderer() || SDL_GetRendererInfo(DisplayRenderer(), &info) != 0) return false;
  // Zero means the renderer sets no limit.
  return (info.max_texture_width == 0 || width <= info.max_texture_width) &&
         (info.max_texture_height == 0 || height <= info.max_texture_height);
}
