#include "platform/sdl/ImageStore.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/AssetPath.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/DecodeWorkers.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/PictureFile.h"
#include "platform/sdl/SurfaceContent.h"
#include "platform/sdl/VisiblePart.h"

namespace {

// Pictures of at least this many pixels (the backdrops, the iris mask) decode on a thread
// of their own: on two cores a scene's two largest pictures then take the time of one.
// The small ones, dozens to a scene, decode in little more time than a thread takes to
// start, and stay on the caller's.
constexpr int kPixelsDecodedAside = 256 * 256;

// A decoding begun before the display opened (PrefetchGraph), with the picture's size
// from its header.
struct Prefetch {
  std::shared_future<std::shared_ptr<const LoadedPicture>> Loading;
  int Width = 0, Height = 0;
};

struct ImageTable {
  std::unordered_map<int, ImageEntry> Entries;
  // By LoadKey; each is taken by the first LoadGraph of its file.
  std::unordered_map<std::string, Prefetch> Prefetched;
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
  return std::shared_ptr<SDL_Texture>(texture, SDL_DestroyTexture);
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

TransparentColour CurrentTransparentColour() {
  const ImageTable& table = Table();
  return {table.HasTransColor, (Uint32{table.TransR} << 16) | (Uint32{table.TransG} << 8) | table.TransB};
}

void SayCannotLoad(const std::string& resolved) {
  std::fprintf(stderr, "orvessa: cannot load the image %s: %s\n", resolved.c_str(), SDL_GetError());
}

// The file's picture as 32-bit ARGB with the transparent colour (if one is set) turned
// into alpha 0. Reports whether any pixel is not fully opaque. Safe from any thread.
SurfacePtr LoadPicture(const std::string& resolved, const FileBytes& bytes, TransparentColour trans,
                       bool* mayBeTransparent) {
  SurfacePtr argb(DecodeArgbPicture(bytes));
  if (!argb) {
    SayCannotLoad(resolved);
    return nullptr;
  }
  if (SDL_LockSurface(argb.get()) != 0) return nullptr;
  bool transparent = false;
  for (int y = 0; y < argb->h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(argb->pixels) + y * argb->pitch);
    transparent = trans.PrepareRow(row, argb->w) || transparent;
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

// The picture decoded once, where it is loaded (a large one on a thread of its own): its
// first draw only copies the pixels into a texture, where decoding the file again would
// cost the first frame as much as the decoding itself. Safe from any thread.
std::shared_ptr<const LoadedPicture> DecodePicture(const std::string& resolved,
                                                   const std::shared_ptr<const FileBytes>& bytes,
                                                   TransparentColour trans) {
  auto loaded = std::make_shared<LoadedPicture>();
  bool mayBeTransparent = true;
  SurfacePtr picture = LoadPicture(resolved, *bytes, trans, &mayBeTransparent);
  if (!picture) return loaded;
  loaded->Rect = SDL_Rect{0, 0, picture->w, picture->h};
  loaded->MayBeTransparent = mayBeTransparent;
  if (mayBeTransparent) loaded->Visible = VisiblePart(*picture);
  loaded->White = std::make_shared<const WhiteArea>(*picture);
  loaded->Picture = std::make_shared<PictureTexture>(picture.release(), TextureFormat(mayBeTransparent));
  return loaded;
}

void TakeLoaded(ImageEntry& entry, const LoadedPicture& loaded) {
  entry.Rect = loaded.Rect;
  entry.MayBeTransparent = loaded.MayBeTransparent;
  entry.Visible = loaded.Visible;
  entry.White = loaded.White;
  entry.Picture = loaded.Picture;
}

bool FitsOrSaysSo(const char* path, int width, int height) {
  if (FitsInTexture(width, height)) return true;
  std::fprintf(stderr, "orvessa: %s is %dx%d, larger than a texture can be\n", path, width, height);
  return false;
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

// Takes a finished decoding into its entry; false if the picture did not decode. Blocks
// until the decoding has finished.
bool FinishLoading(ImageEntry& entry) {
  const std::shared_ptr<const LoadedPicture> loaded = entry.Loading.get();
  entry.Loading = {};
  if (!loaded->Picture) return false;
  TakeLoaded(entry, *loaded);
  return true;
}

bool IsStillDecoding(const ImageEntry& entry) {
  return entry.Loading.valid() &&
         entry.Loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// While the caller would wait for one picture's decoding, the pictures loaded before it
// whose decoding has finished get their textures. A scene draws what it loads, mostly in
// the order it loads it, so this is work its first frame does anyway, done while the core
// would otherwise stand idle: the title's backdrop is made while its update waits for the
// iris mask.
void MakeEarlierTextures(int handle) {
  std::vector<int> undecoded;
  for (auto& [other, entry] : Table().Entries) {
    if (other >= handle || IsStillDecoding(entry)) continue;
    if (entry.Loading.valid() && !FinishLoading(entry)) {
      undecoded.push_back(other);
    } else if (entry.Picture) {
      entry.Picture->Get();
    }
  }
  for (int other : undecoded) Table().Entries.erase(other);
}

}  // namespace

const ImageEntry* FindImage(int handle) {
  const auto found = Table().Entries.find(handle);
  if (found == Table().Entries.end()) return nullptr;
  ImageEntry& entry = found->second;
  if (entry.Loading.valid()) {
    if (IsStillDecoding(entry)) MakeEarlierTextures(handle);
    if (!FinishLoading(entry)) {
      Table().Entries.erase(found);
      return nullptr;
    }
  }
  return &entry;
}

void ReleaseAllGraphs() {
  ForgetRepeatedDraws();
  ImageTable& table = Table();
  table.Entries.clear();
  table.Prefetched.clear();
  // The platform started again in this process begins without a see-through colour, as
  // the first start did; handles still go on counting, so none is ever reused.
  table.HasTransColor = false;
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

namespace {

// The picture decoded on a decoding thread; where none runs, at the first wait for it.
std::shared_future<std::shared_ptr<const LoadedPicture>> DecodeAside(const std::string& resolved,
                                                                     std::shared_ptr<FileBytes> bytes) {
  const auto decode = [resolved, file = std::shared_ptr<const FileBytes>(std::move(bytes)),
                       trans = CurrentTransparentColour()] { return DecodePicture(resolved, file, trans); };
  auto decoding = std::make_shared<std::packaged_task<std::shared_ptr<const LoadedPicture>()>>(decode);
  if (QueueDecodeWork([decoding] { (*decoding)(); })) return decoding->get_future().share();
  return std::async(std::launch::deferred, decode).share();
}

}  // namespace

void PrefetchGraph(const char* path) {
  if (!path || DisplayIsOpen()) return;
  const std::string key = LoadKey(path);
  if (Table().Prefetched.count(key) != 0) return;
  // What cannot be read or is no plain PNG is left to LoadGraph, which reports it.
  const std::string resolved = ResolveAssetPath(path);
  auto bytes = std::make_shared<FileBytes>();
  Prefetch prefetch;
  if (!ReadWholeFile(resolved, *bytes) || !PeekPlainPng(*bytes, &prefetch.Width, &prefetch.Height)) return;
  StartDecodeWorkers();
  prefetch.Loading = DecodeAside(resolved, std::move(bytes));
  Table().Prefetched.emplace(key, std::move(prefetch));
}

int LoadGraph(const char* path, int /*notUse3DFlag*/) {
  if (!path || !DisplayIsOpen()) return -1;
  // Pictures are never drawn into, so every handle of one file can share its texture.
  const std::string key = LoadKey(path);
  if (const ImageEntry* loaded = FindLoaded(key)) {
    ImageEntry copy = *loaded;
    return AddImage(std::move(copy));
  }
  ImageEntry entry;
  entry.LoadedFrom = key;
  // A prefetched picture is what the file held when PrefetchGraph read it.
  if (auto prefetched = Table().Prefetched.extract(key)) {
    if (!FitsOrSaysSo(path, prefetched.mapped().Width, prefetched.mapped().Height)) return -1;
    entry.Loading = prefetched.mapped().Loading;
    return AddImage(std::move(entry));
  }
  // The file is read now: the picture is what it holds at the call, wherever it decodes.
  const std::string resolved = ResolveAssetPath(path);
  auto bytes = std::make_shared<FileBytes>();
  if (!ReadWholeFile(resolved, *bytes)) {
    SayCannotLoad(resolved);
    return -1;
  }
  int width = 0, height = 0;
  if (PeekPlainPng(*bytes, &width, &height) && static_cast<long long>(width) * height >= kPixelsDecodedAside) {
    if (!FitsOrSaysSo(path, width, height)) return -1;
    entry.Loading = DecodeAside(resolved, std::move(bytes));
    return AddImage(std::move(entry));
  }
  const std::shared_ptr<const LoadedPicture> loaded = DecodePicture(resolved, bytes, CurrentTransparentColour());
  if (!loaded->Picture || !FitsOrSaysSo(path, loaded->Rect.w, loaded->Rect.h)) return -1;
  TakeLoaded(entry, *loaded);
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
  const std::string resolved = ResolveAssetPath(path);
  FileBytes bytes;
  if (!ReadWholeFile(resolved, bytes)) {
    SayCannotLoad(resolved);
    return -1;
  }
  bool mayBeTransparent = true;
  SurfacePtr picture = LoadPicture(resolved, bytes, CurrentTransparentColour(), &mayBeTransparent);
  if (!picture) return -1;
  if (picture->w < xCount * w || picture->h < yCount * h) {
    std::fprintf(stderr, "orvessa: %s is %dx%d, too small for %dx%d cells of %dx%d\n", path, picture->w,
                 picture->h, xCount, yCount, w, h);
    return -1;
  }
  // Each cell gets a texture of its own, so smooth filtering at a stretched cell's edge
  // never blends in the neighbouring cell.
  std::vector<std::shared_ptr<SDL_Texture>> textures;
  std::vector<SDL_Rect> visible;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect cell{(i % xCount) * w, (i / xCount) * h, w, h};
    SurfacePtr part(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!part) return -1;
    SDL_SetSurfaceBlendMode(picture.get(), SDL_BLENDMODE_NONE);
    SDL_BlitSurface(picture.get(), &cell, part.get(), nullptr);
    SDL_Texture* texture = MakeTexture(part.get(), mayBeTransparent);
    if (!texture) return -1;
    textures.push_back(OwnTexture(texture));
    visible.push_back(VisiblePart(*part));
  }
  for (int i = 0; i < count; ++i) {
    ImageEntry entry;
    entry.Texture = textures[i];
    entry.Rect = SDL_Rect{0, 0, w, h};
    entry.MayBeTransparent = mayBeTransparent;
    if (mayBeTransparent) entry.Visible = visible[i];
    out[i] = AddImage(std::move(entry));
  }
  return 0;
}

// The surface's texture waits for its first use; a size no texture can have is refused
// now.
int MakeScreen(int width, int height, int useAlpha) {
  if (!DisplayIsOpen() || width <= 0 || height <= 0 || !FitsOrSaysSo("a surface", width, height)) return -1;
  ImageEntry entry;
  entry.Surface = std::shared_ptr<DrawSurface>(new DrawSurface(width, height, useAlpha != 0), [](DrawSurface* s) {
    ForgetDrawSurface(s);
    delete s;
  });
  entry.Rect = SDL_Rect{0, 0, width, height};
  entry.MayBeTransparent = useAlpha != 0;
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
