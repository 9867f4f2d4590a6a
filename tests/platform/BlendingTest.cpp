// Blend modes, brightness and the trans flag, read back from the software renderer.
#include <numbers>

#include "platform/Graphics.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

// Fully opaque white: multiplying by it leaves the frame as it was, and brightness scaling of it
// gives the brightness values themselves.
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

class Blending : public HeadlessPlatformFixture {};

// The iris: an opaque surface, black with a white window drawn from a picture without
// transparency, multiplies the frame.
TEST_F(Blending, MultiplyMaskKeepsInsideAndBlackensOutside) {
  // The mask picture's own transparent corners must not matter: it is drawn opaque.
  const std::string maskFile = WritePng("mask.png", 8, 8, [](int x, int y) -> std::uint32_t {
    // These corners have black colour and zero alpha, so a draw without transparency turns them
    // into solid black.
    const bool corner = (x == 0 || x == 7) && (y == 0 || y == 7);
    return corner ? 0x00000000 : kOpaqueWhite;
  });
  const int maskPicture = LoadGraph(maskFile.c_str());
  ASSERT_NE(maskPicture, -1);
  const int maskScreen = MakeScreen(640, 480, 0);
  ASSERT_NE(maskScreen, -1);

  ASSERT_EQ(SetDrawScreen(maskScreen), 0);
  DrawBox(0, 0, 640, 480, GetColor(0, 0, 0), 1);
  // Each mask pixel becomes a 40x30 block. The top left corner therefore covers 160..199 by
  // 120..149, while (200, 200) falls in mask column 1, row 2, which is white.
  DrawExtendGraph(160, 120, 480, 360, maskPicture, 0);
  // The target has to be the back buffer again before the fill, which draws on whatever target is
  // current.
  SetDrawScreen(DX_SCREEN_BACK);

  FillBackBuffer({200, 100, 50});
  DrawBox(300, 200, 340, 240, GetColor(10, 220, 130), 1);
  SetDrawBlendMode(DX_BLENDMODE_MUL, 255);
  DrawGraph(0, 0, maskScreen, 0);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);

  EXPECT_EQ(PixelAt(200, 200), (Rgb{200, 100, 50}));
  EXPECT_EQ(PixelAt(320, 220), (Rgb{10, 220, 130}));
  EXPECT_EQ(PixelAt(160, 120), (Rgb{0, 0, 0})) << "the mask's transparent corner is black";
  // The first four points after the origin lie just outside the window: 159 and 119 are one before
  // its start, 480 and 360 are its excluded end edges.
  for (const auto& [x, y] : {std::pair{0, 0}, {159, 240}, {480, 240}, {320, 119}, {320, 360}, {639, 479}}) {
    EXPECT_EQ(PixelAt(x, y), (Rgb{0, 0, 0})) << "at " << x << "," << y;
  }
}

TEST_F(Blending, MultiplyBelowFullStrengthFadesTowardsTheProduct) {
  FillBackBuffer({200, 200, 200});
  // The result lies 128/255 of the way from the frame to the product: black gives 200 * (1 -
  // 128/255), about 100, while white's product is the frame itself, so 200 stays.
  SetDrawBlendMode(DX_BLENDMODE_MUL, 128);
  DrawBox(0, 0, 10, 10, GetColor(0, 0, 0), 1);
  DrawBox(10, 0, 20, 10, GetColor(255, 255, 255), 1);
  EXPECT_TRUE(Near(PixelAt(5, 5), {100, 100, 100}, 3));
  EXPECT_TRUE(Near(PixelAt(15, 5), {200, 200, 200}, 3));
}

struct BlendCase {
  const char* Name;
  int Mode;
  int Param;
  Rgb Base;
  Rgb Drawn;
  Rgb Expected;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the struct's raw
// bytes.
void PrintTo(const BlendCase& c, std::ostream* out) { *out << c.Name; }

// The fixture derives from the plain test class, so the parameter has to come in through the
// separate interface.
class BlendModes : public HeadlessPlatformFixture, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendModes, BoxAndImageBlendAlike) {
  const BlendCase& c = GetParam();
  // Alpha is 0xFF throughout, so the image's own transparency adds nothing and only the blend mode
  // can make it differ from the box.
  const std::string file = WritePng("flat.png", 4, 4, [&](int, int) -> std::uint32_t {
    return 0xFF000000u | static_cast<std::uint32_t>(c.Drawn.R << 16 | c.Drawn.G << 8 | c.Drawn.B);
  });
  const int image = LoadGraph(file.c_str());
  ASSERT_NE(image, -1);
  // This must come before the case's mode is set, because the fill switches blending off.
  FillBackBuffer(c.Base);
  SetDrawBlendMode(c.Mode, c.Param);
  DrawBox(0, 0, 4, 4, GetColor(c.Drawn.R, c.Drawn.G, c.Drawn.B), 1);
  // Drawn at x = 10, clear of the box in columns 0..3, so both blend with the untouched base
  // colour.
  DrawGraph(10, 0, image, 1);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  EXPECT_TRUE(Near(PixelAt(1, 1), c.Expected, 2)) << "box";
  EXPECT_TRUE(Near(PixelAt(11, 1), c.Expected, 2)) << "image";
}

// Strength scales the drawn colour by Param / 255. AlphaHalf gives 200 * 128/255, about 100, over
// black; AddHalf gives 100 + 50 in red; Multiply gives 200 * 128/255, about 100. Sums stop at 255,
// as 200 + 100 shows. The names become test name suffixes, so they must be unique and contain no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Modes, BlendModes,
    ::testing::Values(BlendCase{"None", DX_BLENDMODE_NOBLEND, 0, {10, 20, 30}, {90, 80, 70}, {90, 80, 70}},
                      BlendCase{"AlphaHalf", DX_BLENDMODE_ALPHA, 128, {0, 0, 0}, {200, 100, 255}, {100, 50, 128}},
                      BlendCase{"AlphaZero", DX_BLENDMODE_ALPHA, 0, {40, 50, 60}, {200, 100, 255}, {40, 50, 60}},
                      BlendCase{"Add", DX_BLENDMODE_ADD, 255, {100, 50, 25}, {100, 100, 100}, {200, 150, 125}},
                      BlendCase{"AddSaturates", DX_BLENDMODE_ADD, 255, {200, 200, 0}, {100, 10, 0}, {255, 210, 0}},
                      BlendCase{"AddHalf", DX_BLENDMODE_ADD, 128, {100, 100, 100}, {100, 200, 0}, {150, 200, 100}},
                      BlendCase{"Multiply", DX_BLENDMODE_MUL, 255, {200, 100, 50}, {128, 255, 0}, {100, 100, 0}}),
    [](const ::testing::TestParamInfo<BlendCase>& param) { return std::string(param.param.Name); });

TEST_F(Blending, BrightnessScalesImagesAndBoxes) {
  const std::string file = WritePng("white.png", 4, 4, [](int, int) { return kOpaqueWhite; });
  const int image = LoadGraph(file.c_str());
  FillBackBuffer({0, 0, 0});
  // Each channel is scaled by its own brightness over 255: the box's (200, 100, 255) becomes (200
  // * 128/255, 100, 0), about (100, 100, 0).
  SetDrawBright(128, 255, 0);
  DrawGraph(0, 0, image, 1);
  DrawBox(10, 0, 14, 4, GetColor(200, 100, 255), 1);
  SetDrawBright(255, 255, 255);
  DrawGraph(20, 0, image, 1);
  EXPECT_TRUE(Near(PixelAt(1, 1), {128, 255, 0}, 1));
  EXPECT_TRUE(Near(PixelAt(11, 1), {100, 100, 0}, 1));
  EXPECT_EQ(PixelAt(21, 1), (Rgb{255, 255, 255}));
}

TEST_F(Blending, TransFlagHonoursOrIgnoresAlpha) {
  // Left half see-through red (its colour is kept in the file), right half opaque green.
  const std::string file = WritePng("half.png", 8, 4, [](int x, int) -> std::uint32_t {
    // The red half has zero alpha but keeps its colour, which tells an ignored alpha (red) apart
    // from an honoured one (the blue behind).
    return x < 4 ? 0x00FF0000 : 0xFF00FF00;
  });
  const int image = LoadGraph(file.c_str());
  ASSERT_NE(image, -1);
  const int semi = LoadGraph(WritePng("semi.png", 4, 4, [](int, int) { return 0x80FFFFFFu; }).c_str());
  // Alpha blending at 255 must match no blending, so both modes share one set of expectations: the
  // trans flag alone decides whether the picture's alpha counts.
  for (int mode : {DX_BLENDMODE_NOBLEND, DX_BLENDMODE_ALPHA}) {
    SCOPED_TRACE(mode);
    FillBackBuffer({0, 0, 255});
    SetDrawBlendMode(mode, 255);
    DrawGraph(0, 0, image, 1);
    DrawGraph(0, 10, image, 0);
    DrawGraph(20, 0, semi, 1);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    EXPECT_EQ(PixelAt(1, 1), (Rgb{0, 0, 255})) << "transparent pixel with trans on";
    EXPECT_EQ(PixelAt(5, 1), (Rgb{0, 255, 0}));
    EXPECT_EQ(PixelAt(1, 11), (Rgb{255, 0, 0})) << "transparent pixel with trans off";
    EXPECT_TRUE(Near(PixelAt(21, 1), {128, 128, 255}, 2)) << "half transparent white over blue";
  }
}

TEST_F(Blending, OpaqueDrawOfATransparentPictureUnderAddIgnoresItsAlpha) {
  // Zero alpha over the colour (32, 64, 96). With trans on nothing is added; with it off the whole
  // colour is, giving 10 + 32 = 42, 74 and 106.
  const int image = LoadGraph(WritePng("clear.png", 4, 4, [](int, int) { return 0x00204060u; }).c_str());
  FillBackBuffer({10, 10, 10});
  SetDrawBlendMode(DX_BLENDMODE_ADD, 255);
  DrawGraph(0, 0, image, 1);
  DrawGraph(10, 0, image, 0);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  EXPECT_EQ(PixelAt(1, 1), (Rgb{10, 10, 10}));
  EXPECT_EQ(PixelAt(11, 1), (Rgb{42, 74, 106}));
}

TEST_F(Blending, DrawAreaClipsUntilTheTargetChanges) {
  FillBackBuffer({0, 0, 0});
  // The right and bottom edges are excluded: (199, 149) is the last pixel drawn, and column 200
  // and row 150 stay black.
  SetDrawArea(100, 100, 200, 150);
  DrawBox(0, 0, 640, 480, GetColor(255, 255, 255), 1);
  EXPECT_EQ(PixelAt(100, 100), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(199, 149), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(200, 120), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(150, 150), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(99, 120), (Rgb{0, 0, 0}));

  // Left equals right, so the area has no width.
  SetDrawArea(10, 10, 10, 20);
  DrawBox(0, 0, 640, 480, GetColor(255, 0, 0), 1);
  EXPECT_EQ(PixelAt(10, 15), (Rgb{0, 0, 0})) << "an empty area draws nothing";

  // The back buffer already was the target; selecting it again is enough to lift the clip.
  SetDrawScreen(DX_SCREEN_BACK);
  DrawBox(0, 0, 640, 480, GetColor(0, 255, 0), 1);
  EXPECT_EQ(PixelAt(639, 479), (Rgb{0, 255, 0})) << "changing the target lifts the clip";
}

TEST_F(Blending, OutlineBoxLeavesTheInsideAlone) {
  FillBackBuffer({0, 0, 0});
  // The last argument 0 asks for the outline only. Its far corner is (19, 15), as the end
  // coordinates are excluded here too.
  DrawBox(10, 10, 20, 16, GetColor(0, 0, 255), 0);
  EXPECT_EQ(PixelAt(10, 10), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(19, 15), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(15, 10), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(15, 13), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(20, 13), (Rgb{0, 0, 0})) << "right edge excluded";
  EXPECT_EQ(PixelAt(15, 16), (Rgb{0, 0, 0})) << "bottom edge excluded";
}

}  // namespace
