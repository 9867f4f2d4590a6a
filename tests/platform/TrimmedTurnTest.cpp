// A turned picture blended or added is drawn only over its visible part, the rectangle
// outside which it is fully transparent. The cases draw the same frame with the shortcut
// on and off and compare every pixel, on the headless software renderer (which always
// draws the whole picture, so the frames are equal) and in a real window on a private X
// server. There the part is two other triangles than the whole, whose texture coordinates
// are interpolated from other corners: a channel may round one level apart, in a few
// pixels (a few dozen in a frame of twelve sprites), and nowhere more.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/VisiblePart.h"
#include "tests/platform/EitherRenderer.h"
#include "tests/platform/TurnedSprites.h"
#include "testkit/ScratchFolder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// The stated tolerance in the window: per channel, and as a share of the pixels drawn.
constexpr int kMostLevelsApart = 1;
constexpr double kMostPixelsApart = 0.001;

SurfacePtr TransparentSurface(int width, int height, Uint32 colour) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_FillRect(surface.get(), nullptr, colour);
  return surface;
}

void Paint(SDL_Surface* surface, SDL_Rect rect, Uint32 colour) { SDL_FillRect(surface, &rect, colour); }

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// ---- Which part of a picture can show

TEST(VisiblePart, IsTheNonTransparentPixelsGrownByOne) {
  const struct {
    const char* Name;
    std::function<void(SDL_Surface*)> Paint;
    SDL_Rect Expected;
  } cases[] = {
      {"NothingShows", [](SDL_Surface*) {}, {0, 0, 0, 0}},
      {"OnePixelInTheMiddle", [](SDL_Surface* s) { Paint(s, {20, 10, 1, 1}, 0xFF102030); }, {19, 9, 3, 3}},
      {"AlphaOneShows", [](SDL_Surface* s) { Paint(s, {20, 10, 1, 1}, 0x01000000); }, {19, 9, 3, 3}},
      {"TwoBlobsMakeOneRectangle",
       [](SDL_Surface* s) {
         Paint(s, {5, 3, 2, 2}, 0xFF0000FF);
         Paint(s, {30, 20, 4, 1}, 0x80FFFFFF);
       },
       {4, 2, 31, 20}},
      {"AtTheCornersTheGrowingStopsAtTheEdge",
       [](SDL_Surface* s) {
         Paint(s, {0, 0, 1, 1}, 0xFFFFFFFF);
         Paint(s, {39, 29, 1, 1}, 0xFFFFFFFF);
       },
       {0, 0, 40, 30}},
      {"OpaqueEverywhere", [](SDL_Surface* s) { SDL_FillRect(s, nullptr, 0xFF00FF00); }, {0, 0, 40, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Colour in the transparent pixels must not count, only alpha.
    SurfacePtr picture = TransparentSurface(40, 30, 0x00FF00FF);
    c.Paint(picture.get());
    const SDL_Rect visible = VisiblePart(*picture);
    EXPECT_TRUE(SameRect(visible, c.Expected))
        << visible.x << "," << visible.y << " " << visible.w << "x" << visible.h;
  }
}

// ---- Turned draws with and without the shortcut

// The title, the game's peach, the corner picture (TurnedSprites.h) and a surface.
struct Pictures {
  int Title = -1, Peach = -1, Corner = -1, Screen = -1;
};

using Frame = std::function<void(const Pictures&)>;

struct TurnCase {
  const char* Name;
  Frame Draw;
  // Whether the turned draws may leave part of their picture out.
  bool Trims;
};

const std::vector<TurnCase>& Cases() {
  static const std::vector<TurnCase> cases = {
      {"FallingPeachesOverTheTitle",
       [](const Pictures& p) {
         SetDrawBright(180, 180, 180);
         DrawGraph(0, 0, p.Title, 0);
         Sprites(p.Peach);
         SetDrawBright(255, 255, 255);
       },
       true},
      {"CornerPictureTurnedAndMirrored",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         Sprites(p.Corner);
       },
       true},
      {"BlendedAtAThird",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         SetDrawBlendMode(DX_BLENDMODE_ALPHA, 85);
         Sprites(p.Corner);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       },
       true},
      {"Added",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         SetDrawBlendMode(DX_BLENDMODE_ADD, 200);
         Sprites(p.Peach);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       },
       true},
      {"OnASurfaceWithAlpha",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         SetDrawScreen(p.Screen);
         ClearDrawScreen();
         Sprites(p.Corner);
         SetDrawScreen(DX_SCREEN_BACK);
         DrawGraph(0, 0, p.Screen, 1);
       },
       true},
      // Multiplying by a transparent pixel still darkens, and an opaque draw shows every
      // pixel: neither leaves anything out.
      {"Multiplied",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         SetDrawBlendMode(DX_BLENDMODE_MUL, 160);
         Sprites(p.Corner);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       },
       false},
      {"Opaque",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         for (int i = 0; i < 12; ++i) DrawRotaGraph(60 + 50 * i, 200, 0.8, 0.3 * i, p.Corner, 0);
       },
       false},
  };
  return cases;
}

class TrimmedTurns : public EitherRenderer {
 protected:
  void SetUp() override {
    EitherRenderer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Loaded.Title = LoadGraph("Graph/タイトル.png");
    Loaded.Peach = LoadGraph("もも2.png");
    Loaded.Corner = LoadGraph(WriteCornerPicture(Dir.path()).c_str());
    Loaded.Screen = MakeScreen(kWidth, kHeight, 1);
    ASSERT_NE(Loaded.Title, -1);
    ASSERT_NE(Loaded.Peach, -1);
    ASSERT_NE(Loaded.Corner, -1);
    ASSERT_NE(Loaded.Screen, -1);
  }

  // The frame's pixels, and how many turned draws left part of their picture out.
  std::vector<std::uint32_t> DrawFrame(const Frame& draw, bool shortcuts, long* trimmed) {
    SetDrawShortcuts(shortcuts);
    ClearDrawScreen();
    const long before = TrimmedTurnedDraws();
    draw(Loaded);
    // Draws held back for the kept picture are made by the read.
    std::vector<std::uint32_t> pixels = ReadBackBufferPixels();
    *trimmed = TrimmedTurnedDraws() - before;
    return pixels;
  }

  ScratchFolder Dir{"trimmed"};
  Pictures Loaded;
};

TEST_P(TrimmedTurns, DrawTheSamePictureAsTheWholeDraw) {
  const bool window = GetParam();
  for (const TurnCase& turnCase : Cases()) {
    SCOPED_TRACE(turnCase.Name);
    long trimmedFast = 0, trimmedFull = 0;
    const std::vector<std::uint32_t> fast = DrawFrame(turnCase.Draw, true, &trimmedFast);
    const std::vector<std::uint32_t> full = DrawFrame(turnCase.Draw, false, &trimmedFull);
    EXPECT_EQ(trimmedFull, 0);
    EXPECT_EQ(trimmedFast, window && turnCase.Trims ? 12 : 0);
    long apart = 0;
    int most = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
      const int levels = LevelsApart(fast[i], full[i]);
      if (levels == 0) continue;
      ++apart;
      most = std::max(most, levels);
      if (trimmedFast == 0 || levels > kMostLevelsApart) {
        FAIL() << "first difference at " << i % kWidth << "," << i / kWidth << ": " << std::hex << fast[i]
               << " instead of " << full[i];
      }
    }
    EXPECT_LE(static_cast<double>(apart) / static_cast<double>(full.size()), kMostPixelsApart)
        << apart << " pixels differ, by up to " << most << " levels";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, TrimmedTurns, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& renderer) {
                           return renderer.param ? std::string("Window") : std::string("Headless");
                         });

}  // namespace
