// The table behind image handles: loaded pictures, cells of a strip and MakeScreen
// surfaces. Internal to the SDL platform.
#pragma once

#include <SDL.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/sdl/PictureTexture.h"
#include "platform/sdl/SurfaceContent.h"
#include "platform/sdl/WhiteArea.h"

// What decoding a picture file gives; Picture is nullptr if the file did not decode.
struct LoadedPicture {
  SDL_Rect Rect{};
  bool MayBeTransparent = true;
  std::optional<SDL_Rect> Visible;
  std::shared_ptr<const WhiteArea> White;
  std::shared_ptr<PictureTexture> Picture;
};

struct ImageEntry {
  // Strip cells have their texture from the start; a loaded picture has it from its first
  // draw (Picture), a MakeScreen surface when its pixels are first needed (Surface).
  std::shared_ptr<SDL_Texture> Texture;
  std::shared_ptr<PictureTexture> Picture;
  std::shared_ptr<DrawSurface> Surface;
  // The image's part of the texture.
  SDL_Rect Rect{};
  bool MayBeTransparent = true;
  // For loaded pictures and strip cells with transparent pixels: the part of Rect that
  // can show (VisiblePart.h).
  std::optional<SDL_Rect> Visible;
  // Where a loaded picture is pure white; empty for strip cells and surfaces.
  std::shared_ptr<const WhiteArea> White;
  // For a loaded picture: the file and the transparent colour it was loaded with, so that
  // loading it again while this handle lives shares the texture instead of decoding anew.
  std::string LoadedFrom;
  // A large picture decodes on a thread of its own from LoadGraph on, beside the rest of
  // the scene's loading; its fields above are filled in from here at the handle's first
  // use (FindImage).
  std::shared_future<std::shared_ptr<const LoadedPicture>> Loading;
};

// nullptr for -1, a deleted handle or any other unknown one, and for a picture whose
// decoding failed after LoadGraph gave out its handle (reported on stderr). Blocks while
// the handle's picture is still decoding.
const ImageEntry* FindImage(int handle);
// Frees every image and surface; before the renderer goes.
void ReleaseAllGraphs();
