// Turned pictures on SDL's software renderer are drawn from the picture's pixels: each
// pixel of the turned rectangle samples the picture once, bilinearly. The arithmetic is
// checked on small pictures whose every pixel is known; whole frames are compared with
// what a window's renderer on a private X server draws.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/TurnedPicture.h"
#include "tests/platform/EitherRenderer.h"
#include "tests/platform/TurnedSprites.h"
#include "testkit/PrivateXServer.h"
#include "testkit/ScratchFolder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// How far the headless frame may be from the window's: per channel, and the share of
// pixels more than 2 levels apart.
constexpr int kMostLevelsApart = 8;
constexpr double kMostPixelsFarApart = 0.02;

// A picture from rows of 0xAARRGGBB pixels.
SurfacePtr Picture(const std::vector<std::vector<Uint32>>& rows) {
  const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
  SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) static_cast<Uint32*>(picture->pixels)[y * picture->pitch / 4 + x] = rows[y][x];
  }
  return picture;
}

constexpr Uint32 kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
constexpr Uint32 kBlack = 0xFF000000, kClear = 0;
const SDL_Rect kWholeScreen{0, 0, kWidth, kHeight};

struct TurnCase {
  const char* Name;
  SDL_FRect To;
  double Angle;
  SDL_RendererFlip Flip;
  SDL_Rect ExpectedArea;
  std::vector<Uint32> ExpectedPixels;  // row after row
};

TEST(TurnPicture, PutsEachPixelWhereTheTurnTakesIt) {
  // Red green / blue white: every corner tells which way the picture went.
  const SurfacePtr square = Picture({{kRed, kGreen}, {kBlue, kWhite}});
  const SDL_Rect whole{0, 0, 2, 2};
  const TurnCase cases[] = {
      {"Unturned", {10, 20, 2, 2}, 0.0, SDL_FLIP_NONE, {10, 20, 2, 2}, {kRed, kGreen, kBlue, kWhite}},
      {"QuarterTurnClockwise", {10, 20, 2, 2}, 90.0, SDL_FLIP_NONE, {10, 20, 2, 2}, {kBlue, kRed, kWhite, kGreen}},
      {"HalfTurn", {10, 20, 2, 2}, 180.0, SDL_FLIP_NONE, {10, 20, 2, 2}, {kWhite, kBlue, kGreen, kRed}},
      {"Mirrored", {10, 20, 2, 2}, 0.0, SDL_FLIP_HORIZONTAL, {10, 20, 2, 2}, {kGreen, kRed, kWhite, kBlue}},
      {"UpsideDown", {10, 20, 2, 2}, 0.0, SDL_FLIP_VERTICAL, {10, 20, 2, 2}, {kBlue, kWhite, kRed, kGreen}},
      // Doubled, the inner pixels lie a quarter of the way to the neighbour.
      {"DoubledAcross",
       {0, 0, 4, 2},
       0.0,
       SDL_FLIP_NONE,
       {0, 0, 4, 2},
       {kRed, 0xFFBF4000, 0xFF40BF00, kGreen, kBlue, 0xFF4040FF, 0xFFBFBFFF, kWhite}},
      // A quarter of a pixel to the right: the first centre samples before the picture's
      // first pixel, which extends to its border, and the third lies outside.
      {"QuarterOfAPixelOff", {0.25f, 0, 2, 2}, 0.0, SDL_FLIP_NONE, {0, 0, 3, 2},
       {kRed, 0xFF40BF00, kClear, kBlue, 0xFFBFBFFF, kClear}},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TurnedPicture out;
    ASSERT_TRUE(TurnPicture(*square, whole, c.To, c.Angle, c.Flip, kWholeScreen, out));
    EXPECT_EQ(out.Area.x, c.ExpectedArea.x);
    EXPECT_EQ(out.Area.y, c.ExpectedArea.y);
    ASSERT_EQ(out.Area.w, c.ExpectedArea.w);
    ASSERT_EQ(out.Area.h, c.ExpectedArea.h);
    for (size_t i = 0; i < c.ExpectedPixels.size(); ++i) {
      EXPECT_EQ(out.Pixels[i], c.ExpectedPixels[i]) << "pixel " << i << ": " << std::hex << out.Pixels[i];
    }
  }
}

TEST(TurnPicture, LeavesOutsideTheTurnedRectangleAndTheClipAlone) {
  const SurfacePtr black = Picture(std::vector<std::vector<Uint32>>(8, std::vector<Uint32>(8, kBlack)));
  TurnedPicture out;
  // An eighth of a turn: the corners of the bounds lie outside the turned square.
  ASSERT_TRUE(TurnPicture(*black, {0, 0, 8, 8}, {100, 100, 40, 40}, 45.0, SDL_FLIP_NONE, kWholeScreen, out));
  // 40 * sqrt(2) = 56.6 wide, from 91.7 to 148.3: whole pixels 91 to 148.
  EXPECT_EQ(out.Area.x, 91);
  EXPECT_EQ(out.Area.w, 58);
  EXPECT_EQ(out.Area.h, 58);
  auto at = [&](int x, int y) { return out.Pixels[static_cast<size_t>(y) * out.Area.w + x]; };
  EXPECT_EQ(at(0, 0), kClear);
  EXPECT_EQ(at(out.Area.w - 1, out.Area.h - 1), kClear);
  EXPECT_EQ(at(out.Area.w / 2, out.Area.h / 2), kBlack);
  EXPECT_EQ(at(out.Area.w / 2, 1), kBlack);

  // Clipped, the same pixels in a smaller area; wholly outside, nothing.
  TurnedPicture clipped;
  ASSERT_TRUE(TurnPicture(*black, {0, 0, 8, 8}, {100, 100, 40, 40}, 45.0, SDL_FLIP_NONE, {120, 0, 640, 480},
                          clipped));
  ASSERT_EQ(clipped.Area.x, 120);
  const int shift = 120 - out.Area.x;
  for (int y = 0; y < clipped.Area.h; ++y) {
    for (int x = 0; x < clipped.Area.w; ++x) {
      ASSERT_EQ(clipped.Pixels[static_cast<size_t>(y) * clipped.Area.w + x], at(x + shift, y)) << x << "," << y;
    }
  }
  EXPECT_FALSE(TurnPicture(*black, {0, 0, 8, 8}, {700, 100, 40, 40}, 30.0, SDL_FLIP_NONE, kWholeScreen, out));
  EXPECT_FALSE(TurnPicture(*black, {0, 0, 8, 8}, {100, 100, 0, 40}, 30.0, SDL_FLIP_NONE, kWholeScreen, out));
  EXPECT_FALSE(TurnPicture(*black, {0, 0, 8, 8}, {3e38f, 100, 40, 40}, 30.0, SDL_FLIP_NONE, kWholeScreen, out));
  EXPECT_FALSE(TurnPicture(*black, {0, 0, 8, 8}, {100, 100, 40, 40}, std::nan(""), SDL_FLIP_NONE, kWholeScreen, out));
  // Shrunk to nothing, even centred on a pixel.
  EXPECT_FALSE(TurnPicture(*black, {0, 0, 8, 8}, {100.5f, 100.5f, 1e-30f, 1e-30f}, 0.0, SDL_FLIP_NONE, kWholeScreen,
                           out));
  // Blown up far beyond the screen, only the screen is filled.
  ASSERT_TRUE(TurnPicture(*black, {0, 0, 8, 8}, {-5e6f, -5e6f, 1e7f, 1e7f}, 10.0, SDL_FLIP_NONE, kWholeScreen, out));
  EXPECT_TRUE(SDL_RectEquals(&out.Area, &kWholeScreen));
  EXPECT_TRUE(std::all_of(out.Pixels.begin(), out.Pixels.end(), [](Uint32 pixel) { return pixel == kBlack; }));
}

// ---- Whole frames against the window's renderer

struct Frame {
  const char* Name;
  std::function<void(int title, int peach, int corner, int screen)> Draw;
};

// The frame's pixels on one renderer, the platform started for it and ended again.
std::vector<std::uint32_t> DrawOn(bool window, const std::string& display, const std::string& cornerFile,
                                  const Frame& frame) {
  // A headless start leaves SDL's dummy driver chosen in the environment.
  if (window) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  PlatformConfig config;
  config.Headless = !window;
  SetPlatformConfig(config);
  if (DxLib_Init() != 0) return {};
  const int title = LoadGraph("Graph/タイトル.png"), peach = LoadGraph("もも2.png");
  const int corner = LoadGraph(cornerFile.c_str()), screen = MakeScreen(kWidth, kHeight, 1);
  ClearDrawScreen();
  frame.Draw(title, peach, corner, screen);
  std::vector<std::uint32_t> pixels = ReadBackBufferPixels();
  DxLib_End();
  return pixels;
}

TEST(SoftwareTurn, DrawsTheFrameTheWindowDraws) {
  PrivateXServer server;
  if (server.Display.empty()) GTEST_SKIP() << "Xvfb is not available (tools/install-deps.sh installs it)";
  ScratchFolder dir{"software-turn"};
  const std::string cornerFile = WriteCornerPicture(dir.path());
  const Frame frames[] = {
      {"FallingPeachesOverTheTitle",
       [](int title, int peach, int, int) {
         SetDrawBright(180, 180, 180);
         DrawGraph(0, 0, title, 0);
         Sprites(peach);
         SetDrawBright(255, 255, 255);
       }},
      {"CornerPictureTurnedAndMirrored",
       [](int title, int, int corner, int) {
         DrawGraph(0, 0, title, 0);
         Sprites(corner);
       }},
      {"BlendedAtAThird",
       [](int title, int, int corner, int) {
         DrawGraph(0, 0, title, 0);
         SetDrawBlendMode(DX_BLENDMODE_ALPHA, 85);
         Sprites(corner);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       }},
      {"Added",
       [](int title, int peach, int, int) {
         DrawGraph(0, 0, title, 0);
         SetDrawBlendMode(DX_BLENDMODE_ADD, 200);
         Sprites(peach);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       }},
      {"OnASurfaceWithAlpha",
       [](int title, int peach, int, int screen) {
         DrawGraph(0, 0, title, 0);
         SetDrawScreen(screen);
         ClearDrawScreen();
         Sprites(peach);
         SetDrawScreen(DX_SCREEN_BACK);
         DrawGraph(0, 0, screen, 1);
       }},
  };
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.Name);
    const std::vector<std::uint32_t> headless = DrawOn(false, server.Display, cornerFile, frame);
    const std::vector<std::uint32_t> window = DrawOn(true, server.Display, cornerFile, frame);
    ASSERT_EQ(headless.size(), window.size());
    ASSERT_FALSE(headless.empty());
    long apart = 0, farApart = 0;
    int most = 0;
    for (size_t i = 0; i < headless.size(); ++i) {
      const int levels = LevelsApart(headless[i], window[i]);
      if (levels > 0) ++apart;
      if (levels > 2) ++farApart;
      most = std::max(most, levels);
    }
    // Rounding of the blends and of the filtering differs between the renderers; a sprite
    // misplaced, turned the wrong way or resampled twice is many levels off along its
    // edges (SDL's own software turn: up to 238 levels, in up to 13 % of the pixels).
    EXPECT_LE(most, kMostLevelsApart) << apart << " pixels apart";
    EXPECT_LE(static_cast<double>(farApart) / static_cast<double>(headless.size()), kMostPixelsFarApart)
        << farApart << " pixels more than 2 levels apart";
  }
}

}  // namespace
