// Loading, cutting, placing and saving pictures, read back from the software renderer.
#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/PictureFile.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

class Images : public HeadlessPlatformFixture {};

TEST_F(Images, MissingFilesGiveMinusOneAndDrawNothing) {
  FillBackBuffer({1, 2, 3});
  const int missing = LoadGraph((TempDir / "nothing-here.png").string().c_str());
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(DrawGraph(0, 0, missing, 1), -1);
  EXPECT_EQ(DrawExtendGraph(0, 0, 640, 480, missing, 0), -1);
  EXPECT_EQ(DrawRotaGraph(320, 240, 2.0, 1.0, missing, 1), -1);
  EXPECT_EQ(DrawRectExtendGraph(0, 0, 640, 480, 0, 0, 10, 10, missing, 1), -1);
  EXPECT_EQ(DrawGraph(0, 0, 123456, 1), -1) << "a handle never given out";

  int cells[4] = {7, 7, 7, 7};
  EXPECT_EQ(LoadDivGraph((TempDir / "strip.png").string().c_str(), 4, 2, 2, 8, 8, cells), -1);
  EXPECT_EQ(std::vector<int>(cells, cells + 4), std::vector<int>(4, -1));

  const std::string notAPicture = (TempDir / "text.png").string();
  std::FILE* file = std::fopen(notAPicture.c_str(), "w");
  std::fputs("not a png", file);
  std::fclose(file);
  EXPECT_EQ(LoadGraph(notAPicture.c_str()), -1);

  EXPECT_EQ(PixelAt(0, 0), (Rgb{1, 2, 3}));
  EXPECT_EQ(PixelAt(320, 240), (Rgb{1, 2, 3}));
}

// A picture prefetched before the platform starts is what the file held then: removed
// after the prefetch, the first LoadGraph still gives it (and no second LoadGraph can).
// A transparent colour set after the prefetch still applies to the picture loaded under it.
TEST_F(Images, PrefetchedPicturesComeFromTheFileAsItWasAndHonourTheTransparentColour) {
  const std::string halves = WritePng("halves.png", 4, 2, [](int x, int) { return x < 2 ? kRed : kGreen; });
  const std::string keyed = WritePng("keyed.png", 2, 1, [](int x, int) { return x == 0 ? 0xFFFF00FF : kBlue; });
  DxLib_End();
  PrefetchGraph(halves.c_str());
  PrefetchGraph(keyed.c_str());
  PrefetchGraph((TempDir / "nothing-here.png").string().c_str());
  std::filesystem::remove(halves);
  ASSERT_EQ(DxLib_Init(), 0);

  FillBackBuffer({1, 2, 3});
  const int picture = LoadGraph(halves.c_str());
  ASSERT_NE(picture, -1);
  ASSERT_EQ(DrawGraph(10, 10, picture, 1), 0);
  EXPECT_EQ(PixelAt(11, 11), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(13, 11), (Rgb{0, 255, 0}));
  EXPECT_EQ(LoadGraph((TempDir / "nothing-here.png").string().c_str()), -1);

  SetTransColor(255, 0, 255);
  const int withKey = LoadGraph(keyed.c_str());
  ASSERT_NE(withKey, -1);
  ASSERT_EQ(DrawGraph(20, 20, withKey, 1), 0);
  EXPECT_EQ(PixelAt(20, 20), (Rgb{1, 2, 3})) << "the keyed colour shows through";
  EXPECT_EQ(PixelAt(21, 20), (Rgb{0, 0, 255}));
}

TEST_F(Images, DeletedHandleDrawsNothing) {
  const int image = LoadGraph(WritePng("w.png", 4, 4, [](int, int) { return kWhite; }).c_str());
  ASSERT_NE(image, -1);
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphSize(image, &width, &height), 0);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(DeleteGraph(image), 0);
  FillBackBuffer({0, 0, 0});
  EXPECT_EQ(DrawGraph(0, 0, image, 1), -1);
  EXPECT_EQ(PixelAt(1, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(DeleteGraph(image), -1);
  const int next = LoadGraph(WritePng("r.png", 4, 4, [](int, int) { return kRed; }).c_str());
  EXPECT_NE(next, image) << "handles are not reused";
}

TEST_F(Images, DivGraphCutsCellsRowByRow) {
  // 3 across, 2 down, 4x4 cells; cell i has colour i * 40 in red.
  const std::string file = WritePng("strip.png", 12, 8, [](int x, int y) -> std::uint32_t {
    const int cell = (y / 4) * 3 + x / 4;
    return 0xFF000000u | static_cast<std::uint32_t>((cell * 40) << 16) | 0x0000FF;
  });
  int cells[5];
  ASSERT_EQ(LoadDivGraph(file.c_str(), 5, 3, 2, 4, 4, cells), 0);
  FillBackBuffer({0, 0, 0});
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(cells[i], -1);
    int w = 0, h = 0;
    GetGraphSize(cells[i], &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    DrawExtendGraph(i * 20, 0, i * 20 + 16, 16, cells[i], 1);
  }
  for (int i = 0; i < 5; ++i) {
    // Stretching must not bleed a neighbouring cell in at the edges.
    EXPECT_EQ(PixelAt(i * 20, 0), (Rgb{i * 40, 0, 255})) << "cell " << i;
    EXPECT_EQ(PixelAt(i * 20 + 15, 15), (Rgb{i * 40, 0, 255})) << "cell " << i;
  }
  DeleteGraph(cells[0]);
  DrawGraph(200, 0, cells[4], 1);
  EXPECT_EQ(PixelAt(201, 1), (Rgb{160, 0, 255})) << "cells outlive a deleted sibling";
}

TEST_F(Images, DivGraphRefusesCellsBeyondThePicture) {
  const std::string file = WritePng("small.png", 8, 8, [](int, int) { return kWhite; });
  int cells[4] = {7, 7, 7, 7};
  EXPECT_EQ(LoadDivGraph(file.c_str(), 4, 2, 2, 8, 8, cells), -1);
  EXPECT_EQ(std::vector<int>(cells, cells + 4), std::vector<int>(4, -1));
  EXPECT_EQ(LoadDivGraph(file.c_str(), 5, 2, 2, 4, 4, cells), -1) << "more cells than the grid holds";
}

TEST_F(Images, RotaGraphTurnsClockwiseAboutTheCentre) {
  // 20x10: left half red, right half blue.
  const int image =
      LoadGraph(WritePng("lr.png", 20, 10, [](int x, int) { return x < 10 ? kRed : kBlue; }).c_str());
  ASSERT_NE(image, -1);
  FillBackBuffer({0, 0, 0});
  DrawRotaGraph(100, 100, 1.0, std::numbers::pi / 2, image, 1);
  EXPECT_EQ(PixelAt(100, 93), (Rgb{255, 0, 0})) << "the left half turns to the top";
  EXPECT_EQ(PixelAt(100, 107), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(92, 100), (Rgb{0, 0, 0})) << "only 10 wide after turning";
  EXPECT_EQ(PixelAt(108, 100), (Rgb{0, 0, 0}));

  DrawRotaGraph(300, 100, 2.0, 0.0, image, 1);
  EXPECT_EQ(PixelAt(281, 100), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(298, 109), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(302, 100), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(318, 91), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(278, 100), (Rgb{0, 0, 0})) << "scaled to 40 wide about the centre";
  EXPECT_EQ(PixelAt(300, 78), (Rgb{0, 0, 0}));

  DrawRotaGraph(500, 100, 1.0, 0.0, image, 1, 1);
  EXPECT_EQ(PixelAt(493, 100), (Rgb{0, 0, 255})) << "turn flag mirrors";
  EXPECT_EQ(PixelAt(507, 100), (Rgb{255, 0, 0}));
}

TEST_F(Images, RectExtendGraphStretchesOnlyThePart) {
  // 4x4 quadrants: red, green / blue, white.
  const int image = LoadGraph(WritePng("quad.png", 4, 4, [](int x, int y) {
                                return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
                              }).c_str());
  FillBackBuffer({0, 0, 0});
  DrawRectExtendGraph(0, 0, 40, 40, 2, 0, 2, 2, image, 1);
  EXPECT_EQ(PixelAt(0, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(PixelAt(39, 39), (Rgb{0, 255, 0}));
  // A source beyond the picture is cut to it; nothing outside it is invented.
  DrawRectExtendGraph(100, 0, 110, 10, 3, 3, 50, 50, image, 1);
  EXPECT_EQ(PixelAt(105, 5), (Rgb{255, 255, 255}));
}

// The iris stretches its mask far past the screen; the part that shows must land where it
// would on a surface big enough to hold all of it (smooth filtering may round a level off).
TEST_F(Images, StretchPastTheScreenLandsWhereItWouldUnclipped) {
  const int image = LoadGraph(WritePng("checks.png", 256, 192, [](int x, int y) -> std::uint32_t {
                                return 0xFF000000u | static_cast<std::uint32_t>(x << 16 | y << 8 | (x / 8 + y / 8) % 2 * 255);
                              }).c_str());
  const int big = MakeScreen(1440, 1080, 0);
  ASSERT_NE(big, -1);
  SetDrawScreen(big);
  DrawExtendGraph(0, 0, 1440, 1080, image, 0);
  SetDrawScreen(DX_SCREEN_BACK);
  DrawGraph(-400, -300, big, 0);
  std::vector<Rgb> expected;
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 3) expected.push_back(PixelAt(x, y));
  }
  FillBackBuffer({0, 0, 0});
  DrawExtendGraph(-400, -300, 1040, 780, image, 0);
  int mismatches = 0;
  for (int y = 0, i = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 3, ++i) mismatches += Near(PixelAt(x, y), expected[i], 8) ? 0 : 1;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(Images, ExtendGraphWithSwappedCornersMirrors) {
  const int image =
      LoadGraph(WritePng("lr.png", 2, 1, [](int x, int) { return x == 0 ? kRed : kBlue; }).c_str());
  FillBackBuffer({0, 0, 0});
  DrawExtendGraph(20, 0, 0, 10, image, 1);
  EXPECT_EQ(PixelAt(2, 5), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(17, 5), (Rgb{255, 0, 0}));
}

TEST_F(Images, ScreensStartBlackOrClearAndCanBeDrawnInto) {
  const int opaque = MakeScreen(16, 16, 0);
  const int clear = MakeScreen(16, 16, 1);
  ASSERT_NE(opaque, -1);
  ASSERT_NE(clear, -1);
  ASSERT_EQ(SetDrawScreen(opaque), 0);
  EXPECT_EQ(PixelAt(5, 5), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(16, 5), (Rgb{-1, -1, -1})) << "outside the surface";
  DrawBox(0, 0, 8, 16, GetColor(0, 255, 0), 1);
  ASSERT_EQ(SetDrawScreen(clear), 0);
  DrawBox(8, 0, 16, 16, GetColor(255, 0, 0), 1);
  SetDrawScreen(DX_SCREEN_BACK);

  FillBackBuffer({255, 255, 255});
  DrawGraph(0, 0, opaque, 1);
  DrawGraph(100, 0, clear, 1);
  EXPECT_EQ(PixelAt(2, 2), (Rgb{0, 255, 0}));
  EXPECT_EQ(PixelAt(12, 2), (Rgb{0, 0, 0})) << "an opaque surface starts black";
  EXPECT_EQ(PixelAt(102, 2), (Rgb{255, 255, 255})) << "a surface with alpha starts see-through";
  EXPECT_EQ(PixelAt(112, 2), (Rgb{255, 0, 0}));
  EXPECT_EQ(SetDrawScreen(LoadGraph((TempDir / "none.png").string().c_str())), -1);
}

TEST_F(Images, DeletingTheDrawTargetFallsBackToTheBackBuffer) {
  const int screen = MakeScreen(32, 32, 0);
  ASSERT_EQ(SetDrawScreen(screen), 0);
  ASSERT_EQ(DeleteGraph(screen), 0);
  DrawBox(0, 0, 640, 480, GetColor(9, 8, 7), 1);
  EXPECT_EQ(PixelAt(600, 400), (Rgb{9, 8, 7}));
}

TEST_F(Images, ClearDrawScreenClearsTheCurrentTargetWhole) {
  FillBackBuffer({50, 50, 50});
  SetDrawArea(0, 0, 10, 10);
  EXPECT_EQ(ClearDrawScreen(), 0);
  SetDrawScreen(DX_SCREEN_BACK);
  EXPECT_EQ(PixelAt(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(639, 479), (Rgb{0, 0, 0}));
}

TEST_F(Images, TransColorMakesThatColourSeeThroughInLaterLoads) {
  const auto keyed = [](int x, int) -> std::uint32_t { return x < 2 ? 0xFF010203 : kGreen; };
  const int before = LoadGraph(WritePng("before.png", 4, 2, keyed).c_str());
  SetTransColor(1, 2, 3);
  const int after = LoadGraph(WritePng("after.png", 4, 2, keyed).c_str());
  FillBackBuffer({200, 0, 0});
  DrawGraph(0, 0, before, 1);
  DrawGraph(10, 0, after, 1);
  EXPECT_EQ(PixelAt(0, 0), (Rgb{1, 2, 3}));
  EXPECT_EQ(PixelAt(10, 0), (Rgb{200, 0, 0}));
  EXPECT_EQ(PixelAt(13, 0), (Rgb{0, 255, 0}));
}

// The see-through colour belongs to one start of the platform, like the pictures loaded in it.
TEST_F(Images, APlatformStartedAgainHasNoSeeThroughColour) {
  const auto keyed = [](int x, int) -> std::uint32_t { return x < 2 ? 0xFF010203 : kGreen; };
  const std::string path = WritePng("keyed.png", 4, 2, keyed);
  SetTransColor(1, 2, 3);
  ASSERT_EQ(DxLib_End(), 0);
  ASSERT_EQ(DxLib_Init(), 0);
  const int graph = LoadGraph(path.c_str());
  FillBackBuffer({200, 0, 0});
  DrawGraph(0, 0, graph, 1);
  EXPECT_EQ(PixelAt(0, 0), (Rgb{1, 2, 3}));
}

// A file loaded while another handle of it lives shares its picture; each handle still
// goes on its own, the transparent colour in force still counts, and a file loaded after
// all its handles went is read again.
TEST_F(Images, LoadingAFileAgainGivesAHandleOfItsOwn) {
  const auto keyed = [](int x, int) -> std::uint32_t { return x < 2 ? 0xFF010203 : kGreen; };
  const std::string path = WritePng("same.png", 4, 2, keyed);
  const int first = LoadGraph(path.c_str());
  const int second = LoadGraph(path.c_str());
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  EXPECT_NE(first, second);
  EXPECT_EQ(DeleteGraph(first), 0);
  FillBackBuffer({200, 0, 0});
  EXPECT_EQ(DrawGraph(0, 0, second, 1), 0);
  EXPECT_EQ(PixelAt(0, 0), (Rgb{1, 2, 3})) << "the second handle outlives the first";

  SetTransColor(1, 2, 3);
  const int keyedLoad = LoadGraph(path.c_str());
  DrawGraph(10, 0, keyedLoad, 1);
  EXPECT_EQ(PixelAt(10, 0), (Rgb{200, 0, 0})) << "loaded with the transparent colour now in force";
  EXPECT_EQ(PixelAt(13, 0), (Rgb{0, 255, 0}));

  EXPECT_EQ(DeleteGraph(second), 0);
  EXPECT_EQ(DeleteGraph(keyedLoad), 0);
  WritePng("same.png", 4, 2, [](int, int) { return kBlue; });
  const int reread = LoadGraph(path.c_str());
  DrawGraph(20, 0, reread, 1);
  EXPECT_EQ(PixelAt(20, 0), (Rgb{0, 0, 255}));
}

// A picture's texture is made at its first draw, from the pixels decoded at loading.
TEST_F(Images, FirstDrawShowsWhatTheFileHeldWhenLoaded) {
  const std::string path = WritePng("changes.png", 4, 4, [](int, int) { return kRed; });
  const int image = LoadGraph(path.c_str());
  ASSERT_NE(image, -1);
  WritePng("changes.png", 4, 4, [](int, int) { return kBlue; });
  FillBackBuffer({0, 0, 0});
  EXPECT_EQ(DrawGraph(0, 0, image, 1), 0);
  EXPECT_EQ(PixelAt(1, 1), (Rgb{255, 0, 0}));
}

// A backdrop-sized picture decodes beside the caller; what it draws, its size and the
// file it shows are as for any other picture.
TEST_F(Images, LargePictureDrawsWhatTheFileHeldWhenLoaded) {
  const auto gradient = [](int x, int y) -> std::uint32_t {
    return 0xFF000000u | static_cast<std::uint32_t>(x % 256) << 16 | static_cast<std::uint32_t>(y % 256) << 8 | 77u;
  };
  const std::string path = WritePng("backdrop.png", 640, 480, gradient);
  FileBytes bytes;
  int fileWidth = 0, fileHeight = 0;
  ASSERT_TRUE(ReadWholeFile(path, bytes) && PeekPlainPng(bytes, &fileWidth, &fileHeight))
      << "a picture the game's own decoder takes";
  const int image = LoadGraph(path.c_str());
  ASSERT_NE(image, -1);
  WritePng("backdrop.png", 640, 480, [](int, int) { return kBlue; });
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphSize(image, &width, &height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  FillBackBuffer({0, 0, 0});
  EXPECT_EQ(DrawGraph(0, 0, image, 0), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{300, 17}, std::pair{639, 479}}) {
    EXPECT_EQ(PixelAt(x, y), (Rgb{x % 256, y % 256, 77})) << x << "," << y;
  }
}

std::size_t ThreadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Starting a thread waits while another thread is loading a library, as the font's thread
// is at start-up: large pictures decode on threads the platform started with it, and
// loading them starts none.
TEST_F(Images, LargePicturesDecodeWithoutStartingThreads) {
  // Noise compresses badly: each takes long enough to decode for its thread to be seen.
  const auto noise = [](int x, int y) {
    return 0xFF000000u | ((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u));
  };
  const std::string first = WritePng("noise-1.png", 1024, 1024, noise);
  const std::string second = WritePng("noise-2.png", 1024, 1024, noise);
  const std::size_t before = ThreadsOfThisProcess();
  const int images[] = {LoadGraph(first.c_str()), LoadGraph(second.c_str())};
  // The font's thread may end meanwhile; none may begin.
  EXPECT_LE(ThreadsOfThisProcess(), before);
  for (const int image : images) {
    FillBackBuffer({0, 0, 0});
    ASSERT_EQ(DrawGraph(0, 0, image, 0), 0);
    const std::uint32_t expected = noise(5, 7);
    EXPECT_EQ(PixelAt(5, 7), (Rgb{static_cast<int>((expected >> 16) & 0xFF), static_cast<int>((expected >> 8) & 0xFF),
                                  static_cast<int>(expected & 0xFF)}));
  }
}

// A large file whose pixels are cut short is found out only when it decodes: its handle
// then draws nothing and is unknown, as -1 is for a file that cannot be read at all.
TEST_F(Images, LargePictureThatDoesNotDecodeDrawsNothing) {
  const std::string path = WritePng("cut.png", 640, 480, [](int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF);
  });
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  const int image = LoadGraph(path.c_str());
  FillBackBuffer({1, 2, 3});
  EXPECT_EQ(DrawGraph(0, 0, image, 0), -1);
  EXPECT_EQ(PixelAt(320, 240), (Rgb{1, 2, 3}));
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphSize(image, &width, &height), -1);
  EXPECT_EQ(DeleteGraph(image), -1);
}

// Waiting for a picture still decoding, the pictures loaded before it are finished as
// their own first use would finish them: one cut short is unknown from then on, and
// another shows what its file held when it was loaded.
TEST_F(Images, PicturesFinishedWhileALaterOneDecodesAreAsTheirFirstUseLeavesThem) {
  const std::string cutPath = WritePng("cut-first.png", 640, 480, [](int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF);
  });
  std::filesystem::resize_file(cutPath, std::filesystem::file_size(cutPath) / 2);
  const std::string goodPath = WritePng("good-second.png", 640, 480, [](int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x % 256) << 8 | static_cast<std::uint32_t>(y % 256);
  });
  // Noise compresses badly: this one takes long enough to decode to be waited for.
  const std::string slowPath = WritePng("slow-third.png", 2000, 2000, [](int x, int y) {
    return 0xFF000000u | ((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u));
  });
  const int cut = LoadGraph(cutPath.c_str());
  const int good = LoadGraph(goodPath.c_str());
  WritePng("good-second.png", 640, 480, [](int, int) { return kBlue; });
  const int slow = LoadGraph(slowPath.c_str());
  ASSERT_NE(slow, -1);
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphSize(slow, &width, &height), 0);
  EXPECT_EQ(width, 2000);

  EXPECT_EQ(GetGraphSize(cut, &width, &height), -1);
  EXPECT_EQ(DeleteGraph(cut), -1);
  FillBackBuffer({1, 2, 3});
  EXPECT_EQ(DrawGraph(0, 0, cut, 0), -1);
  EXPECT_EQ(DrawGraph(0, 0, good, 0), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{300, 17}, std::pair{639, 479}}) {
    EXPECT_EQ(PixelAt(x, y), (Rgb{0, x % 256, y % 256})) << x << "," << y;
  }
}

TEST_F(Images, SaveDrawScreenPngWritesTheBackBuffer) {
  FillBackBuffer({10, 20, 30});
  DrawBox(5, 5, 6, 6, GetColor(250, 128, 1), 1);
  const int screen = MakeScreen(8, 8, 0);
  SetDrawScreen(screen);  // the shot is of the back buffer whatever the target
  const std::string path = (TempDir / "shot.png").string();
  ASSERT_EQ(SaveDrawScreenPNG(path.c_str()), 0);
  SDL_Surface* shot = IMG_Load(path.c_str());
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->w, 640);
  EXPECT_EQ(shot->h, 480);
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGB888, 0);
  const auto pixel = [&](int x, int y) {
    return static_cast<std::uint32_t*>(rgb->pixels)[y * rgb->pitch / 4 + x] & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(0, 0), 0x0A141Eu);
  EXPECT_EQ(pixel(5, 5), 0xFA8001u);
  SDL_FreeSurface(rgb);
  SDL_FreeSurface(shot);
  EXPECT_EQ(SaveDrawScreenPNG((TempDir / "no-such-dir" / "x.png").string().c_str()), -1);
}

}  // namespace
