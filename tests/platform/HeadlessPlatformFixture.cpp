/*
 * Starts a headless platform for each test and ends it afterwards, with a temp folder that lives
 * just as long. Tests write pictures there, load and draw them through the platform, then read
 * single pixels back and compare them exactly or within a tolerance. Drawing and reading both act
 * on the current draw target.
 */
#include "tests/platform/HeadlessPlatformFixture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "platform/Graphics.h"
#include "platform/System.h"

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  return out << "(" << colour.R << ", " << colour.G << ", " << colour.B << ")";
}

void HeadlessPlatformFixture::SetUp() {
  PlatformConfig config;
  config.Headless = true;
  SetPlatformConfig(config);
  ASSERT_EQ(DxLib_Init(), 0);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id and test name keep tests running in parallel out of each other's files.
  TempDir = std::filesystem::temp_directory_path() /
            ("orvessa-platform-" + std::to_string(::getpid()) + "-" + info->name());
  // A parameterized test's name contains a slash, so this may have to create nested folders.
  std::filesystem::create_directories(TempDir);
}

void HeadlessPlatformFixture::TearDown() {
  DxLib_End();
  // With an error code given, a failed removal does not throw out of the teardown.
  std::error_code ignored;
  std::filesystem::remove_all(TempDir, ignored);
}

std::string HeadlessPlatformFixture::WritePng(const std::string& name, int w, int h, const PixelFunction& pixel) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  EXPECT_NE(surface, nullptr);
  if (!surface) return {};
  for (int y = 0; y < h; ++y) {
    // The pitch counts bytes and may exceed w * 4, so the row is found before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
  }
  const std::string path = (TempDir / name).string();
  EXPECT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(surface);
  return path;
}

Rgb HeadlessPlatformFixture::PixelAt(int x, int y) {
  const int packed = GetDrawScreenPixel(x, y);
  // No real colour has negative channels, so a failed read cannot match one.
  if (packed < 0) return Rgb{-1, -1, -1};
  return Rgb{(packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF};
}

void HeadlessPlatformFixture::FillBackBuffer(Rgb colour) {
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  DrawBox(0, 0, 640, 480, GetColor(colour.R, colour.G, colour.B), 1);
}

::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected, int tolerance) {
  if (std::abs(actual.R - expected.R) <= tolerance && std::abs(actual.G - expected.G) <= tolerance &&
      std::abs(actual.B - expected.B) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}
