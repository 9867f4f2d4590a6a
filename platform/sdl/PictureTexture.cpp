#include "platform/sdl/PictureTexture.h"

#include <cstdio>
#include <cstring>

#include "platform/sdl/Display.h"

bool TransparentColour::PrepareRow(Uint32* row, int width) const {
  bool transparent = false;
  for (int x = 0; x < width; ++x) {
    if (Set && (row[x] & 0xFFFFFF) == Key) row[x] = Key;
    transparent = transparent || (row[x] >> 24) != 0xFF;
  }
  return transparent;
}

PictureTexture::PictureTexture(SDL_Surface* pixels, Uint32 format) : Pixels(pixels), Format(format) {}

PictureTexture::PictureTexture(std::shared_ptr<const FileBytes> file, TransparentColour trans, int width,
                               int height, Uint32 format)
    : File(std::move(file)), Trans(trans), Width(width), Height(height), Format(format) {}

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

// The rows go straight into the texture's own memory (a streaming texture's lock hands
// it out on a renderer without a GPU).
SDL_Texture* PictureTexture::MakeFromFile(SDL_Renderer* renderer) {
  SDL_Texture* texture = SDL_CreateTexture(renderer, Format, SDL_TEXTUREACCESS_STREAMING, Width, Height);
  void* pixels = nullptr;
  int pitch = 0;
  if (!texture || SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
    if (texture) SDL_DestroyTexture(texture);
    return nullptr;
  }
  const bool decoded = DecodePlainPngRows(*File, [&](int y, Uint32* row) {
    Trans.PrepareRow(row, Width);
    std::memcpy(static_cast<Uint8*>(pixels) + static_cast<size_t>(y) * pitch, row, sizeof(Uint32) * Width);
  });
  SDL_UnlockTexture(texture);
  if (!decoded) {
    SDL_DestroyTexture(texture);
    SDL_SetError("the picture no longer decodes");
    return nullptr;
  }
  return texture;
}

SDL_Texture* PictureTexture::Get() {
  if (Texture || (!Pixels && !File)) return Texture;
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer) return nullptr;
  Texture = Pixels ? MakeFromPixels(renderer) : MakeFromFile(renderer);
  if (!Texture) std::fprintf(stderr, "orvessa: cannot make a texture: %s\n", SDL_GetError());
  // Made or not, the pixels are not needed again: a failure is not retried every frame.
  SDL_FreeSurface(Pixels);
  Pixels = nullptr;
  File.reset();
  return Texture;
}

bool FitsInTexture(int width, int height) {
  SDL_RendererInfo info{};
  if (!DisplayRenderer() || SDL_GetRendererInfo(DisplayRenderer(), &info) != 0) return false;
  // Zero means the renderer sets no limit.
  return (info.max_texture_width == 0 || width <= info.max_texture_width) &&
         (info.max_texture_height == 0 || height <= info.max_texture_height);
}
