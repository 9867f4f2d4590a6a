// Helpers shared by the asset checks: where the committed assets are, and
// pictures decoded into plain RGBA pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace assettest {

// The assets/ folder of the source tree.
std::filesystem::path AssetDir();

// Full path of a file named as the game names it (relative, UTF-8).
std::filesystem::path AssetPath(const std::string& name);

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A decoded picture. Empty (width 0) when the file cannot be decoded.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    const Rgba& At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Decodes a picture with SDL_image into RGBA, whatever its stored format.
Picture LoadPicture(const std::string& name);

}  // namespace assettest
