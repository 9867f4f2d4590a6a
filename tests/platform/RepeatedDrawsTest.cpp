// A frame that starts with the same draws as the frames before it is shown from a kept
// picture of those draws. Each case draws a run of frames twice, once with the shortcut
// and once without, and compares every pixel of the back buffer at the end of each frame,
// on the headless software renderer and in a real window on a private X server. The
// cases change the kept draws at awkward moments: a counter inside them, a frame that
// stops halfway through them, a cell of a picture that changes, a picture freed and loaded
// again, a surface in between.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "tests/platform/EitherRenderer.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kFrames = 14;

struct Pictures {
  int Title = -1, Peach = -1, Result = -1, Screen = -1;
};

using Frame = std::function<void(Pictures&, int frame)>;

// A still scene as the lobby draws it: a dimmed backdrop, a board blended over it,
// labels, a box and a picture drawn inside a clip.
void StillPart(const Pictures& p) {
  SetDrawBright(128, 128, 128);
  DrawGraph(0, 0, p.Title, 0);
  SetDrawBright(255, 255, 255);
  DrawExtendGraph(84, 64, 556, 316, p.Peach, 1);
  DrawString(120, 150, "対戦の申し込みを待っています...", GetColor(255, 0, 0), GetColor(255, 255, 255));
  SetDrawBlendMode(DX_BLENDMODE_ALPHA, 100);
  DrawBox(20, 340, 300, 400, GetColor(30, 160, 90), 1);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  SetDrawArea(400, 300, 500, 380);
  DrawRotaGraph(450, 340, 0.7, 0.3, p.Peach, 1);
  SetDrawArea(0, 0, kWidth, kHeight);
}

struct RepeatCase {
  const char* Name;
  Frame Draw;
  // Whether the kept picture must have been shown in some frame.
  bool UsesKeptPicture;
};

const std::vector<RepeatCase>& Cases() {
  static const std::vector<RepeatCase> cases = {
      {"StillScene", [](Pictures& p, int) { StillPart(p); }, true},
      {"SpriteMovingAfterTheStillPart",
       [](Pictures& p, int frame) {
         StillPart(p);
         DrawRotaGraph(100 + 20 * frame, 240, 0.5, 0.2 * frame, p.Peach, 1);
       },
       true},
      {"CounterInsideTheStillPart",
       [](Pictures& p, int frame) {
         DrawGraph(0, 0, p.Result, 0);
         DrawExtendGraph(50, 60, 155, 100, p.Peach, 1);
         DrawString(370, 55, std::to_string(frame / 5).c_str(), GetColor(255, 0, 0));
         DrawExtendGraph(550, 3, 640, 40, p.Peach, 1);
         DrawString(300, 300, "TIME", GetColor(255, 0, 0));
       },
       true},
      {"ChangeAtTheSecondDrawAfterThePictureIsKept",
       [](Pictures& p, int frame) {
         DrawGraph(0, 0, p.Title, 0);
         DrawGraph(frame < 9 ? 10 : 30, 10, p.Peach, 1);
         DrawBox(200, 200, 260, 260, GetColor(0, 0, 200), 1);
       },
       true},
      {"FrameStopsHalfwayThroughTheKeptDraws",
       [](Pictures& p, int frame) {
         DrawGraph(0, 0, p.Title, 0);
         DrawGraph(10, 10, p.Peach, 1);
         if (frame % 4 == 3) return;
         DrawGraph(200, 10, p.Peach, 1);
         DrawBox(200, 200, 260, 260, GetColor(0, 0, 200), 1);
       },
       true},
      // Cells of a picture count as the picture itself; a cell that changes after the
      // picture is kept must not be shown from it.
      {"CellsOfAPictureInsideTheStillPart",
       [](Pictures& p, int frame) {
         DrawGraph(0, 0, p.Title, 0);
         DrawRectExtendGraph(90, 220, 140, 260, 0, 48, 30, 16, p.Peach, 1);
         DrawRectExtendGraph(315, 220, 420, 260, frame < 9 ? 0 : 40, 32, 50, 16, p.Peach, 1);
         DrawRotaGraph(100 + 20 * frame, 240, 0.5, 0.2 * frame, p.Peach, 1);
       },
       true},
      {"OpaqueDrawOfATransparentPicture",
       [](Pictures& p, int) {
         DrawGraph(0, 0, p.Title, 0);
         DrawGraph(100, 100, p.Peach, 0);
         DrawExtendGraph(300, 100, 500, 300, p.Peach, 0);
       },
       true},
      {"SurfaceDrawnBetweenStillDraws",
       [](Pictures& p, int frame) {
         DrawGraph(0, 0, p.Title, 0);
         DrawGraph(10, 10, p.Peach, 1);
         SetDrawScreen(p.Screen);
         DrawBox(0, 0, kWidth, kHeight, GetColor(frame * 15, 0, 0), 1);
         DrawBox(0, 0, 40, 40, GetColor(0, 255, 0), 1);
         SetDrawScreen(DX_SCREEN_BACK);
         SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
         DrawGraph(0, 0, p.Screen, 0);
         SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
         DrawGraph(200, 10, p.Peach, 1);
       },
       true},
      // A freed picture's texture may come back for the next one loaded: what was kept
      // of it must not stand for the new one.
      {"PictureFreedAndAnotherLoaded",
       [](Pictures& p, int frame) {
         if (frame == 8) {
           DeleteGraph(p.Title);
           p.Title = LoadGraph("Graph/リザルト用.png");
         }
         DrawGraph(0, 0, p.Title, 0);
         DrawGraph(10, 10, p.Peach, 1);
         DrawBox(200, 200, 260, 260, GetColor(0, 0, 200), 1);
       },
       true},
      {"EveryFrameDifferent",
       [](Pictures& p, int frame) {
         SetDrawBright(100 + 10 * frame, 255, 255);
         DrawGraph(0, 0, p.Title, 0);
         SetDrawBright(255, 255, 255);
         DrawGraph(10, 10, p.Peach, 1);
       },
       false},
  };
  return cases;
}

class RepeatedDraws : public EitherRenderer {
 protected:
  void SetUp() override {
    EitherRenderer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Turned draws trimmed to their visible part round a level apart in a window; they
    // have a test of their own, this one compares the kept picture pixel for pixel.
    SetTurnedDrawTrimming(false);
  }
  void Load() {
    for (int handle : {Loaded.Title, Loaded.Peach, Loaded.Result, Loaded.Screen}) DeleteGraph(handle);
    Loaded.Title = LoadGraph("Graph/タイトル.png");
    Loaded.Peach = LoadGraph("もも2.png");
    Loaded.Result = LoadGraph("Graph/リザルト用.png");
    Loaded.Screen = MakeScreen(kWidth, kHeight, 0);
    ASSERT_NE(Loaded.Title, -1);
    ASSERT_NE(Loaded.Peach, -1);
    ASSERT_NE(Loaded.Result, -1);
    ASSERT_NE(Loaded.Screen, -1);
  }

  // Each frame's pixels as the game would present them.
  std::vector<std::vector<std::uint32_t>> DrawFrames(const Frame& draw, bool shortcuts) {
    SetDrawShortcuts(shortcuts);
    Load();
    std::vector<std::vector<std::uint32_t>> frames;
    for (int frame = 0; frame < kFrames; ++frame) {
      ClearDrawScreen();
      draw(Loaded, frame);
      frames.push_back(ReadBackBufferPixels());
      ScreenFlip();
    }
    return frames;
  }

  Pictures Loaded;
};

TEST_P(RepeatedDraws, ShowTheSamePicturesAsTheFullDrawing) {
  for (const RepeatCase& repeatCase : Cases()) {
    SCOPED_TRACE(repeatCase.Name);
    const long shownBefore = KeptPicturesShown();
    const auto fast = DrawFrames(repeatCase.Draw, true);
    const long shown = KeptPicturesShown() - shownBefore;
    const auto full = DrawFrames(repeatCase.Draw, false);
    EXPECT_EQ(KeptPicturesShown() - shownBefore, shown) << "the full drawing used the kept picture";
    if (repeatCase.UsesKeptPicture) {
      EXPECT_GT(shown, 0);
    } else {
      EXPECT_EQ(shown, 0);
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      for (std::size_t i = 0; i < full[frame].size(); ++i) {
        ASSERT_EQ(fast[frame][i], full[frame][i])
            << "frame " << frame << ", first difference at " << i % kWidth << "," << i / kWidth;
      }
    }
  }
}

// A still scene is drawn once and then shown from the kept picture in every frame.
TEST_P(RepeatedDraws, StillSceneIsDrawnOnce) {
  Load();
  const long before = KeptPicturesShown();
  constexpr int kStillFrames = 20;
  for (int frame = 0; frame < kStillFrames; ++frame) {
    ClearDrawScreen();
    StillPart(Loaded);
    ScreenFlip();
  }
  // Three frames to see that they repeat, then the picture is made and used.
  EXPECT_EQ(KeptPicturesShown() - before, kStillFrames - 3);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RepeatedDraws, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& renderer) {
                           return renderer.param ? std::string("Window") : std::string("Headless");
                         });

}  // namespace
