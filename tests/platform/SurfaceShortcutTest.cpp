// Drawing work that cannot change the picture is skipped: surfaces painted one plain
// colour are only recorded, multiplying by a plain white one is skipped (the open iris of
// every scene), a surface's texture is made only when its pixels are first needed,
// pictures at their own size are sampled nearest, and a window showing the
// picture at 640x480 is drawn on directly. Each case draws the same frame with the
// shortcuts on and off and compares every pixel of the back buffer, on the headless
// software renderer and in a real window on a private X server (the renderer SDL picks
// there), whose smooth filtering differs.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "platform/sdl/SurfaceContent.h"
#include "tests/platform/EitherRenderer.h"
#include "testkit/ScratchFolder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// The pictures a frame is drawn from: the game's own title and iris mask, and a mask that
// is white but for one grey pixel in the middle.
struct Pictures {
  int Title = -1, Mask = -1, AlmostWhite = -1, Screen = -1;
};

using Frame = std::function<void(const Pictures&)>;

// The iris as the scenes draw it: the surface filled black, the mask stretched around the
// centre, the frame multiplied by it.
void Iris(const Pictures& p, int maskPicture, int maskSize) {
  SetDrawScreen(p.Screen);
  DrawBox(0, 0, kWidth, kHeight, GetColor(0, 0, 0), 1);
  DrawExtendGraph(320 - 12 * maskSize, 240 - 9 * maskSize, 320 + 12 * maskSize, 240 + 9 * maskSize, maskPicture, 0);
  SetDrawScreen(DX_SCREEN_BACK);
  SetDrawBlendMode(DX_BLENDMODE_MUL, 255);
  DrawGraph(0, 0, p.Screen, 0);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}

void Scene(const Pictures& p) {
  DrawGraph(0, 0, p.Title, 0);
  DrawBox(100, 100, 300, 200, GetColor(30, 160, 90), 1);
}

struct ShortcutCase {
  const char* Name;
  Frame Draw;
};

const std::vector<ShortcutCase>& Cases() {
  static const std::vector<ShortcutCase> cases = {
      {"OpenIris", [](const Pictures& p) { Scene(p); Iris(p, p.Mask, 60); }},
      {"GameSceneOpenIris", [](const Pictures& p) { Scene(p); Iris(p, p.Mask, 62); }},
      {"ClosingIris", [](const Pictures& p) { Scene(p); Iris(p, p.Mask, 40); }},
      {"ClosedIris", [](const Pictures& p) { Scene(p); Iris(p, p.Mask, 0); }},
      {"MaskWithOneGreyPixel", [](const Pictures& p) { Scene(p); Iris(p, p.AlmostWhite, 60); }},
      {"DimmedMultiply",
       [](const Pictures& p) {
         Scene(p);
         SetDrawBright(200, 200, 200);
         Iris(p, p.Mask, 60);
         SetDrawBright(255, 255, 255);
       }},
      {"OpenIrisReadBack",
       [](const Pictures& p) {
         Scene(p);
         Iris(p, p.Mask, 60);
         SetDrawScreen(p.Screen);
         const int pixel = GetDrawScreenPixel(5, 5);
         SetDrawScreen(DX_SCREEN_BACK);
         DrawBox(0, 0, 20, 20, static_cast<unsigned int>(pixel), 1);
       }},
      {"SurfaceDrawnOnAfterAFill",
       [](const Pictures& p) {
         Scene(p);
         SetDrawScreen(p.Screen);
         DrawBox(0, 0, kWidth, kHeight, GetColor(10, 200, 30), 1);
         DrawBox(50, 50, 90, 90, GetColor(250, 250, 0), 1);
         SetDrawScreen(DX_SCREEN_BACK);
         SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
         DrawGraph(0, 0, p.Screen, 0);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       }},
      {"PictureAtOwnSizeAndTurnedInOneFrame",
       [](const Pictures& p) {
         DrawGraph(0, 0, p.Title, 0);
         DrawRotaGraph(320, 240, 0.4, 0.7, p.Title, 0);
         DrawGraph(500, 400, p.Title, 0);
         DrawExtendGraph(20, 300, 180, 420, p.Title, 0);
         DrawGraph(-300, -200, p.Title, 0);
       }},
      {"WhiteSurfaceBlendedAtHalf",
       [](const Pictures& p) {
         Scene(p);
         Iris(p, p.Mask, 60);
         SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
         DrawExtendGraph(200, 150, 440, 330, p.Screen, 0);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
       }},
  };
  return cases;
}

std::string WriteAlmostWhiteMask(const std::filesystem::path& dir) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(surface, nullptr, 0xFFFFFFFF);
  const SDL_Rect grey{320, 240, 1, 1};
  SDL_FillRect(surface, &grey, 0xFFF0F0F0);
  const std::string path = (dir / "almost-white.png").string();
  IMG_SavePNG(surface, path.c_str());
  SDL_FreeSurface(surface);
  return path;
}

class SurfaceShortcuts : public EitherRenderer {
 protected:
  void SetUp() override {
    EitherRenderer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Loaded.Title = LoadGraph("Graph/タイトル.png");
    Loaded.Mask = LoadGraph("Graph/MomoMask.png");
    Loaded.AlmostWhite = LoadGraph(WriteAlmostWhiteMask(Dir.path()).c_str());
    Loaded.Screen = MakeScreen(kWidth, kHeight, 0);
    ASSERT_NE(Loaded.Title, -1);
    ASSERT_NE(Loaded.Mask, -1);
    ASSERT_NE(Loaded.AlmostWhite, -1);
    ASSERT_NE(Loaded.Screen, -1);
  }

  // The frame's pixels, and how many draws the shortcuts skipped in it.
  std::vector<std::uint32_t> DrawFrame(const Frame& draw, bool shortcuts, long* skipped) {
    return DrawFrameFrom(Loaded, draw, shortcuts, skipped);
  }
  std::vector<std::uint32_t> DrawFrameFrom(const Pictures& pictures, const Frame& draw, bool shortcuts,
                                           long* skipped) {
    SetDrawShortcuts(shortcuts);
    ClearDrawScreen();
    const long before = SkippedSurfaceDraws();
    draw(pictures);
    *skipped = SkippedSurfaceDraws() - before;
    return ReadBackBufferPixels();
  }

  // The frame drawn from a surface just made (with an alpha channel or not), with the
  // shortcuts on or off.
  std::vector<std::uint32_t> DrawFrameFromNewSurface(const Frame& draw, bool alpha, bool shortcuts) {
    Pictures fresh = Loaded;
    fresh.Screen = MakeScreen(kWidth, kHeight, alpha ? 1 : 0);
    EXPECT_NE(fresh.Screen, -1);
    long skipped = 0;
    std::vector<std::uint32_t> pixels = DrawFrameFrom(fresh, draw, shortcuts, &skipped);
    DeleteGraph(fresh.Screen);
    return pixels;
  }

  ScratchFolder Dir{"shortcuts"};
  Pictures Loaded;
};

TEST_P(SurfaceShortcuts, DrawTheSamePictureAsTheFullDrawing) {
  for (const ShortcutCase& shortcutCase : Cases()) {
    SCOPED_TRACE(shortcutCase.Name);
    long skippedFast = 0, skippedFull = 0;
    // Twice with the shortcuts: the second frame starts from a surface that is behind.
    DrawFrame(shortcutCase.Draw, true, &skippedFast);
    const std::vector<std::uint32_t> fast = DrawFrame(shortcutCase.Draw, true, &skippedFast);
    const std::vector<std::uint32_t> full = DrawFrame(shortcutCase.Draw, false, &skippedFull);
    EXPECT_EQ(skippedFull, 0);
    for (std::size_t i = 0; i < full.size(); ++i) {
      ASSERT_EQ(fast[i], full[i]) << "first difference at " << i % kWidth << "," << i / kWidth;
    }
  }
}

// The open iris costs nothing: the fill, the stretch and the multiply are all skipped.
// Anywhere else only the fill is recorded (and made by a clear when the stretch comes):
// a closing iris, a grey pixel in the mask or a dimmed stretch keep the multiply.
TEST_P(SurfaceShortcuts, SkipTheWholeOpenIrisOnly) {
  const struct {
    const char* Name;
    Frame Draw;
    long Skipped;
  } cases[] = {
      {"OpenIris", [](const Pictures& p) { Iris(p, p.Mask, 60); }, 3},
      {"ClosingIris", [](const Pictures& p) { Iris(p, p.Mask, 40); }, 1},
      {"MaskWithOneGreyPixel", [](const Pictures& p) { Iris(p, p.AlmostWhite, 60); }, 1},
      {"DimmedMultiply",
       [](const Pictures& p) {
         SetDrawBright(200, 200, 200);
         Iris(p, p.Mask, 60);
         SetDrawBright(255, 255, 255);
       },
       1},
  };
  for (const auto& c : cases) {
    long skipped = 0;
    DrawFrame(c.Draw, true, &skipped);
    EXPECT_EQ(skipped, c.Skipped) << c.Name;
  }
}

// A surface's first use makes its texture, holding what the surface holds by then: as
// made (black, or nothing at all with an alpha channel), or the colour it was filled with.
TEST_P(SurfaceShortcuts, ShowANewSurfaceAsTheFullDrawingDoes) {
  auto blendedOverScene = [](const Pictures& p) {
    Scene(p);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    DrawGraph(0, 0, p.Screen, 1);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  };
  const struct {
    const char* Name;
    bool Alpha;
    Frame Draw;
  } cases[] = {
      {"DrawnAsMade", false, blendedOverScene},
      {"DrawnAsMadeWithAlpha", true, blendedOverScene},
      {"FilledThenDrawn", false,
       [&](const Pictures& p) {
         SetDrawScreen(p.Screen);
         DrawBox(0, 0, kWidth, kHeight, GetColor(10, 200, 30), 1);
         SetDrawScreen(DX_SCREEN_BACK);
         blendedOverScene(p);
       }},
      {"FilledThenDrawnOnThenDrawn", true,
       [&](const Pictures& p) {
         SetDrawScreen(p.Screen);
         DrawBox(0, 0, kWidth, kHeight, GetColor(10, 200, 30), 1);
         DrawBox(50, 50, 90, 90, GetColor(250, 250, 0), 1);
         SetDrawScreen(DX_SCREEN_BACK);
         blendedOverScene(p);
       }},
      {"ReadBackAsMade", false,
       [](const Pictures& p) {
         SetDrawScreen(p.Screen);
         DrawBox(0, 0, kWidth, kHeight, GetColor(200, 40, 40), 1);
         const int pixel = GetDrawScreenPixel(5, 5);
         SetDrawScreen(DX_SCREEN_BACK);
         DrawBox(0, 0, 20, 20, static_cast<unsigned int>(pixel), 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint32_t> fast = DrawFrameFromNewSurface(c.Draw, c.Alpha, true);
    const std::vector<std::uint32_t> full = DrawFrameFromNewSurface(c.Draw, c.Alpha, false);
    for (std::size_t i = 0; i < full.size(); ++i) {
      ASSERT_EQ(fast[i], full[i]) << "first difference at " << i % kWidth << "," << i / kWidth;
    }
  }
}

// The open iris never needs its surface's pixels, however many frames it stays open; the
// first closing frame does, once.
TEST_P(SurfaceShortcuts, MakeASurfaceTextureOnlyWhenItsPixelsAreNeeded) {
  Pictures fresh = Loaded;
  fresh.Screen = MakeScreen(kWidth, kHeight, 0);
  ASSERT_NE(fresh.Screen, -1);
  const long before = MadeSurfaceTextures();
  long skipped = 0;
  for (int frame = 0; frame < 3; ++frame) {
    DrawFrameFrom(fresh, [](const Pictures& p) { Scene(p); Iris(p, p.Mask, 60); }, true, &skipped);
  }
  EXPECT_EQ(MadeSurfaceTextures(), before);
  for (int maskSize : {40, 38}) {
    DrawFrameFrom(fresh, [&](const Pictures& p) { Scene(p); Iris(p, p.Mask, maskSize); }, true, &skipped);
  }
  EXPECT_EQ(MadeSurfaceTextures(), before + 1);
  DeleteGraph(fresh.Screen);
}

INSTANTIATE_TEST_SUITE_P(Renderers, SurfaceShortcuts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& renderer) {
                           return renderer.param ? std::string("Window") : std::string("Headless");
                         });

}  // namespace
