/*
 * Builds asset paths and decodes pictures into rows of Rgba without gaps, for the asset tests to
 * index directly.
 */
#include "tests/assets/AssetFiles.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace assettest {

std::filesystem::path AssetDir() { return std::filesystem::path(ORVESSA_ASSET_DIR); }

std::filesystem::path AssetPath(const std::string& name) {
    // The cast marks the bytes as UTF-8; a plain char string would be read in the platform's own
    // narrow encoding.
    return AssetDir() / std::filesystem::path(reinterpret_cast<const char8_t*>(name.c_str()));
}

Picture LoadPicture(const std::string& name) {
    Picture picture;
    SDL_Surface* loaded = IMG_Load(AssetPath(name).string().c_str());
    if (loaded == nullptr) return picture;
    // RGBA32 means bytes in the order r, g, b, a on any machine, which is the layout of Rgba.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (rgba == nullptr) return picture;
    picture.width = rgba->w;
    picture.height = rgba->h;
    picture.pixels.resize(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h));
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y) {
        // Rows may be padded to pitch bytes, so each is copied separately.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y * rgba->w)], row,
                    static_cast<std::size_t>(rgba->w) * sizeof(Rgba));
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return picture;
}

}  // namespace assettest
