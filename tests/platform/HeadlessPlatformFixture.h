// A headless platform for one test, and small picture fixtures written to a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct Rgb {
  int R, G, B;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// 0xAARRGGBB of the picture's pixel at (x, y).
using PixelFunction = std::function<std::uint32_t(int x, int y)>;

class HeadlessPlatformFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a w x h PNG with the given pixels under the test's temp folder; returns its path.
  std::string WritePng(const std::string& name, int w, int h, const PixelFunction& pixel);
  // The current draw target's pixel.
  static Rgb PixelAt(int x, int y);
  // Fills the whole back buffer with one opaque colour, with no blending.
  static void FillBackBuffer(Rgb colour);

  std::filesystem::path TempDir;
};

// Per channel, |a - b| <= tolerance.
::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected, int tolerance);
