#include "platform/sdl/ImageStore.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/AssetPath.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/PictureFile.h"
#include "platform/sdl/SurfaceContent.h"

namespace {

struct ImageTable {
  std::unordered_map<int, ImageEntry> Entries;
  // Handles are never reused, so a stale handle draws nothing instead of another picture.
  int NextHandle = 1;
  bool HasTransColor = false;
  Uint8 TransR = 0, TransG = 0, TransB = 0;
};

ImageTable& Table() {
  static ImageTable table;
  return table;
}

int AddImage(ImageEntry entry) {
  ImageTable& table = Table();
  const int handle = table.NextHandle++;
  table.Entries.emplace(handle, std::move(entry));
  return handle;
}

std::shared_ptr<SDL_Texture> OwnTexture(SDL_Texture* texture) {
  return std::shared_ptr<SDL_Texture>(texture, [](SDL_Texture* t) {
    ForgetDrawTarget(t);
    SDL_DestroyTexture(t);
  });
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A picture as 32-bit ARGB with the transparent colour (if one is set) turned into
// alpha 0. Reports whether any pixel is not fully opaque.
SurfacePtr LoadPicture(const char* path, bool* mayBeTransparent) {
  const std::string resolved = ResolveAssetPath(path);
  SurfacePtr argb(ReadArgbPicture(resolved.c_str()));
  if (!argb) {
    std::fprintf(stderr, "orvessa: cannot load the image %s: %s\n", resolved.c_str(), SDL_GetError());
    return nullptr;
  }
  if (SDL_LockSurface(argb.get()) != 0) return nullptr;
  const ImageTable& table = Table();
  const Uint32 key = (Uint32{table.TransR} << 16) | (Uint32{table.TransG} << 8) | table.TransB;
  bool transparent = false;
  for (int y = 0; y < argb->h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      if (table.HasTransColor && (row[x] & 0xFFFFFF) == key) row[x] = key;
      transparent = transparent || (row[x] >> 24) != 0xFF;
    }
  }
  SDL_UnlockSurface(argb.get());
  *mayBeTransparent = transparent;
  return argb;
}

// Opaque pictures get a texture without alpha, the back buffer's own format, so the
// software renderer copies and stretches them on its fast paths.
Uint32 TextureFormat(bool mayBeTransparent) {
  return mayBeTransparent ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888;
}

SDL_Texture* MakeTexture(SDL_Surface* surface, bool mayBeTransparent) {
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer) return nullptr;
  const Uint32 format = TextureFormat(mayBeTransparent);
  SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STATIC, surface->w, surface->h);
  if (texture && SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch) != 0) {
    SDL_DestroyTexture(texture);
    texture = nullptr;
  }
  if (!texture) std::fprintf(stderr, "orvessa: cannot make a texture: %s\n", SDL_GetError());
  return texture;
}

}  // namespace

const ImageEntry* FindImage(int handle) {
  const auto found = Table().Entries.find(handle);
  return found == Table().Entries.end() ? nullptr : &found->second;
}

void ReleaseAllGraphs() {
  ForgetRepeatedDraws();
  Table().Entries.clear();
}

unsigned int GetColor(int red, int green, int blue) {
  return (static_cast<unsigned int>(red & 0xFF) << 16) | (static_cast<unsigned int>(green & 0xFF) << 8) |
         static_cast<unsigned int>(blue & 0xFF);
}

int SetTransColor(int red, int green, int blue) {
  ImageTable& table = Table();
  table.HasTransColor = true;
  table.TransR = static_cast<Uint8>(red);
  table.TransG = static_cast<Uint8>(green);
  table.TransB = static_cast<Uint8>(blue);
  return 0;
}

// What makes two loads of a picture give the same pixels: the file and the transparent
// colour in force.
std::string LoadKey(const char* path) {
  const ImageTable& table = Table();
  std::string key = ResolveAssetPath(path);
  if (table.HasTransColor) {
    key += '\n' + std::to_string(table.TransR) + ',' + std::to_string(table.TransG) + ',' +
           std::to_string(table.TransB);
  }
  return key;
}

// A live handle's picture loaded from the same file the same way; nullptr if none.
const ImageEntry* FindLoaded(const std::string& key) {
  for (const auto& [handle, entry] : Table().Entries) {
    if (entry.LoadedFrom == key) return &entry;
  }
  return nullptr;
}

int LoadGraph(const char* path, int /*notUse3DFlag*/) {
  if (!path || !DisplayIsOpen()) return -1;
  // Pictures are never drawn into, so every handle of one file can share its texture.
  const std::string key = LoadKey(path);
  if (const ImageEntry* loaded = FindLoaded(key)) {
    ImageEntry copy = *loaded;
    return AddImage(std::move(copy));
  }
  bool mayBeTransparent = true;
  SurfacePtr picture = LoadPicture(path, &mayBeTransparent);
  if (!picture) return -1;
  if (!FitsInTexture(picture->w, picture->h)) {
    std::fprintf(stderr, "orvessa: %s is %dx%d, larger than a texture can be\n", path, picture->w, picture->h);
    return -1;
  }
  ImageEntry entry;
  entry.Rect = SDL_Rect{0, 0, picture->w, picture->h};
  entry.MayBeTransparent = mayBeTransparent;
  entry.White = std::make_shared<const WhiteArea>(*picture);
  entry.Picture = std::make_shared<PictureTexture>(picture.release(), TextureFormat(mayBeTransparent));
  entry.LoadedFrom = key;
  return AddImage(std::move(entry));
}

int LoadDivGraph(const char* path, int count, int xCount, int yCount, int w, int h, int* out,
                 int /*notUse3DFlag*/) {
  if (!out || count <= 0) return -1;
  for (int i = 0; i < count; ++i) out[i] = -1;
  if (!path || !DisplayIsOpen() || xCount <= 0 || yCount <= 0 || w <= 0 || h <= 0 ||
      count > xCount * yCount) {
    return -1;
  }
  bool mayBeTransparent = true;
  SurfacePtr picture = LoadPicture(path, &mayBeTransparent);
  if (!picture) return -1;
  if (picture->w < xCount * w || picture->h < yCount * h) {
    std::fprintf(stderr, "orvessa: %s is %dx%d, too small for %dx%d cells of %dx%d\n", path, picture->w,
                 picture->h, xCount, yCount, w, h);
    return -1;
  }
  // Each cell gets a texture of its own, so smooth filtering at a stretched cell's edge
  // never blends in the neighbouring cell.
  std::vector<std::shared_ptr<SDL_Texture>> textures;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect cell{(i % xCount) * w, (i / xCount) * h, w, h};
    SurfacePtr part(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!part) return -1;
    SDL_SetSurfaceBlendMode(picture.get(), SDL_BLENDMODE_NONE);
    SDL_BlitSurface(picture.get(), &cell, part.get(), nullptr);
    SDL_Texture* texture = MakeTexture(part.get(), mayBeTransparent);
    if (!texture) return -1;
    textures.push_back(OwnTexture(texture));
  }
  for (int i = 0; i < count; ++i) {
    ImageEntry entry;
    entry.Texture = textures[i];
    entry.Rect = SDL_Rect{0, 0, w, h};
    entry.MayBeTransparent = mayBeTransparent;
    out[i] = AddImage(std::move(entry));
  }
  return 0;
}

int MakeScreen(int width, int height, int useAlpha) {
  SDL_Renderer* renderer = DisplayRenderer();
  if (!renderer || width <= 0 || height <= 0) return -1;
  SDL_Texture* texture = SDL_CreateTexture(renderer, useAlpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_TARGET, width, height);
  if (!texture) {
    std::fprintf(stderr, "orvessa: cannot make a %dx%d surface: %s\n", width, height, SDL_GetError());
    return -1;
  }
  SDL_SetRenderTarget(renderer, texture);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, useAlpha ? 0 : 255);
  SDL_RenderClear(renderer);
  RestoreDrawTarget();
  TrackSurface(texture, useAlpha ? 0x00000000 : 0xFF000000);

  ImageEntry entry;
  entry.Texture = OwnTexture(texture);
  entry.Rect = SDL_Rect{0, 0, width, height};
  entry.MayBeTransparent = useAlpha != 0;
  entry.IsScreen = true;
  entry.ScreenHasAlpha = useAlpha != 0;
  return AddImage(std::move(entry));
}

int DeleteGraph(int handle) {
  if (!FindImage(handle)) return -1;
  ForgetRepeatedDraws();
  Table().Entries.erase(handle);
  return 0;
}

int GetGraphSize(int handle, int* width, int* height) {
  const ImageEntry* image = FindImage(handle);
  if (!image) return -1;
  if (width) *width = image->Rect.w;
  if (height) *height = image->Rect.h;
  return 0;
}
