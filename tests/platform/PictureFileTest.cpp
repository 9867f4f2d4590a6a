// Pictures read by the game's own PNG decoder come out exactly as SDL_image reads them,
// for the game's files and for PNG layouts the decoder leaves to SDL_image.
#include "platform/sdl/PictureFile.h"

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Lets a unique_ptr free the surface with SDL, also when an ASSERT leaves a test early.
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

FileBytes Bytes(const std::string& path) {
  FileBytes bytes;
  // EXPECT is used because ASSERT cannot return from a function that gives back a value. After a
  // failed read the caller goes on with whatever bytes there are.
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << SDL_GetError();
  return bytes;
}

SurfacePtr ReadWithSdlImage(const std::string& path) {
  SurfacePtr loaded(IMG_Load(path.c_str()));
  if (!loaded) return nullptr;
  // IMG_Load returns a pixel format that depends on the file, such as 24-bit or palette.
  // Converting to ARGB8888 gives every picture one form in which pixels can be compared as whole
  // numbers.
  return SurfacePtr(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

// Empty when both are the same picture; otherwise what differs first.
std::string Difference(SDL_Surface* actual, SDL_Surface* expected) {
  if (actual->format->format != SDL_PIXELFORMAT_ARGB8888) return "not ARGB8888";
  if (actual->w != expected->w || actual->h != expected->h) return "different size";
  for (int y = 0; y < actual->h; ++y) {
    // The pitch is the length of a row in bytes and may exceed four times the width, so the row is
    // found with a byte pointer before the cast to pixels.
    const auto* a = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(actual->pixels) + y * actual->pitch);
    const auto* e = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(expected->pixels) + y * expected->pitch);
    for (int x = 0; x < actual->w; ++x) {
      // Alpha is compared along with the colours, so even a fully transparent pixel must carry the
      // same hidden colour.
      if (a[x] != e[x]) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel %d,%d is %08X, SDL_image reads %08X", x, y, a[x], e[x]);
        return text;
      }
    }
  }
  return "";
}

struct Layout {
  const char* Name;
  int ColourType;
  int BitDepth;
  bool Interlaced;
  // Writes a tRNS chunk: alpha values for the first four entries of a palette, or a single
  // transparent colour for the other types.
  bool TransparentColour;
  bool Gamma;
  bool Plain;  // decoded by the game's own decoder
};

// Writes a 37x23 picture of varied pixels (odd sizes catch row and pitch mistakes).
std::string WriteLayout(const fs::path& dir, const Layout& layout) {
  const std::string path = (dir / (std::string(layout.Name) + ".png")).string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  constexpr int kWidth = 37, kHeight = 23;
  png_set_IHDR(png, info, kWidth, kHeight, layout.BitDepth, layout.ColourType,
               layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (layout.ColourType == PNG_COLOR_TYPE_PALETTE) {
    // Entry 5, for example, becomes red 80, green 210, blue 25. Sixteen entries are all that a
    // 4-bit pixel can name, and the 8-bit palette layout uses the same ones.
    for (int i = 0; i < 16; ++i) {
      palette.push_back(png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                                  static_cast<png_byte>(i * 5)});
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  png_color_16 key{};
  key.index = 3;
  key.red = key.green = key.blue = key.gray = 7;
  png_byte paletteAlpha[4] = {0, 80, 160, 255};
  if (layout.TransparentColour) {
    // For a palette the four alphas apply to entries 0 to 3 and the rest stay opaque. Otherwise
    // the count is 0 and only the key colour, 7 in each channel, matters.
    png_set_tRNS(png, info, paletteAlpha, layout.ColourType == PNG_COLOR_TYPE_PALETTE ? 4 : 0, &key);
  }
  if (layout.Gamma) png_set_gAMA(png, info, 0.7);
  // The header chunks go out here, so the palette, transparency and gamma have to be set before
  // this call.
  png_write_info(png, info);
  // Lets each row hold one byte per pixel even at a depth of 4 bits; libpng packs them. Without it
  // the rows built below would be read as two pixels per byte.
  png_set_packing(png);
  const int channels = png_get_channels(png, info);
  const int bytesPerSample = layout.BitDepth == 16 ? 2 : 1;
  // This gives 7 passes for an interlaced picture and 1 otherwise. Every pass is handed all the
  // rows, and libpng picks the pixels it needs, so a row must have the same content in each pass.
  const int passes = png_set_interlace_handling(png);
  // A 16-bit RGBA row takes 37 * 4 * 2 = 296 bytes, a palette row 37.
  std::vector<png_byte> row(static_cast<size_t>(kWidth * channels * bytesPerSample));
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < kHeight; ++y) {
      for (size_t i = 0; i < row.size(); ++i) {
        // At i = 2, y = 1 this is (62 + 57) ^ 2 = 117, which a palette picture reduces to entry 5,
        // so that no index points past the sixteen colours.
        const unsigned value = static_cast<unsigned>((i * 31 + y * 57) ^ (i * y));
        row[i] = static_cast<png_byte>(layout.ColourType == PNG_COLOR_TYPE_PALETTE ? value % 16 : value);
      }
      // A run of the transparent colour on every row.
      if (layout.TransparentColour && layout.ColourType != PNG_COLOR_TYPE_PALETTE) {
        // The first quarter of the row's bytes becomes the key: in RGB 111 / 4 = 27 bytes, or nine
        // pixels. With two-byte samples PNG puts the high byte first, so 0 and 7 together read as
        // 7.
        for (size_t i = 0; i < row.size() / 4; ++i) row[i] = bytesPerSample == 2 && i % 2 == 0 ? 0 : 7;
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The end of the picture may still sit in the stream's buffer, so the file must be closed before
  // anyone reads the path.
  std::fclose(file);
  return path;
}

class PictureFile : public testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each test writes into a
  // ScratchFolder object of its own.
  ScratchFolder Dir{"picture-file"};
};

TEST_F(PictureFile, EveryPngLayoutReadsAsSdlImageReadsIt) {
  const Layout layouts[] = {
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, false, true},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, true},
      {"rgb-interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, false, false},
      {"rgb-key", PNG_COLOR_TYPE_RGB, 8, false, true, false, false},
      {"rgb-gamma", PNG_COLOR_TYPE_RGB, 8, false, false, true, false},
      {"rgba-16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false, false},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, false, false, false, false},
      {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false, false},
      {"palette", PNG_COLOR_TYPE_PALETTE, 4, false, false, false, false},
      {"palette-alpha", PNG_COLOR_TYPE_PALETTE, 8, false, true, false, false},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.Name);
    const std::string path = WriteLayout(Dir.path(), layout);
    const SurfacePtr expected = ReadWithSdlImage(path);
    ASSERT_TRUE(expected) << IMG_GetError();
    const FileBytes bytes = Bytes(path);
    const SurfacePtr plain(DecodePlainPng(bytes));
    // Null from DecodePlainPng is the expected answer for a layout it does not take, not a failed
    // test.
    EXPECT_EQ(plain != nullptr, layout.Plain) << "taken by the game's own decoder";
    int width = 0, height = 0;
    // The peek has to agree with the decoder on which files are plain, and for those its size must
    // match the decoded picture.
    EXPECT_EQ(PeekPlainPng(bytes, &width, &height), layout.Plain);
    if (layout.Plain) {
      EXPECT_EQ(width, expected->w);
      EXPECT_EQ(height, expected->h);
    }
    if (plain) {
      EXPECT_EQ(Difference(plain.get(), expected.get()), "");
    }
    // Unlike the plain decoder, this one must deliver a picture for every layout, including those
    // that the plain decoder turned down.
    const SurfacePtr read(DecodeArgbPicture(bytes));
    ASSERT_TRUE(read) << SDL_GetError();
    EXPECT_EQ(Difference(read.get(), expected.get()), "");
  }
}

TEST_F(PictureFile, TheGamesPicturesTakeTheOwnDecoderAndMatch) {
  int pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ORVESSA_ASSET_DIR)) {
    // The comparison is case-sensitive, so a file ending in ".PNG" is passed over.
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(entry.path().string());
    const SurfacePtr expected = ReadWithSdlImage(entry.path().string());
    ASSERT_TRUE(expected) << IMG_GetError();
    const SurfacePtr plain(DecodePlainPng(Bytes(entry.path().string())));
    ASSERT_TRUE(plain) << "every picture the game ships is a plain 8-bit RGB or RGBA PNG";
    EXPECT_EQ(Difference(plain.get(), expected.get()), "");
    ++pictures;
  }
  // Without the count, a folder with no pictures in it would pass with nothing compared.
  EXPECT_GT(pictures, 0) << "no pictures found in " << ORVESSA_ASSET_DIR;
}

TEST_F(PictureFile, BrokenFilesDecodeAsNothing) {
  // The whole file is a layout that the plain decoder takes, so each failure below comes from the
  // damage and not from the layout.
  const FileBytes whole = Bytes(WriteLayout(Dir.path(), {"whole", PNG_COLOR_TYPE_RGB, 8, false, false, false, true}));
  const auto cut = [&](size_t length) { return FileBytes(whole.begin(), whole.begin() + static_cast<long>(length)); };
  FileBytes corrupt = whole;
  // An XOR with a value other than zero always changes the byte, while the length and the header
  // stay as they were.
  corrupt[corrupt.size() / 2] ^= 0x5A;
  const FileBytes notPng = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  const std::pair<const char*, FileBytes> cases[] = {
      {"cut in the header", cut(20)},  {"cut in the pixels", cut(whole.size() / 2)},
      {"corrupt pixels", corrupt},     {"not a PNG", notPng},
      {"empty", FileBytes{}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The wrapper frees a surface that is returned against expectation.
    EXPECT_EQ(SurfacePtr(DecodePlainPng(bytes)), nullptr);
    EXPECT_EQ(SurfacePtr(DecodeArgbPicture(bytes)), nullptr);
  }
  int width = 0, height = 0;
  EXPECT_FALSE(PeekPlainPng(notPng, &width, &height));
  // Half a file is enough for the peek although both decoders reject it, so a successful peek does
  // not promise that the pixels can be decoded.
  EXPECT_TRUE(PeekPlainPng(cut(whole.size() / 2), &width, &height)) << "the header alone is whole";

  FileBytes none;
  EXPECT_FALSE(ReadWholeFile(Dir.File("missing.png"), none));
}

}  // namespace
