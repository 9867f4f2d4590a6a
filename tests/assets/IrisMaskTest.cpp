// The iris: the scenes fill a 640x480 surface black, stretch the mask picture
// to 24*MaskSize x 18*MaskSize around the screen centre, and multiply the frame
// by it. Open (MaskSize 60, or 62 in the game scene) it must let the whole
// screen through; small, it must show only a peach-shaped hole.
#include <gtest/gtest.h>

#include <utility>

#include "tests/assets/AssetFiles.h"

namespace {

using assettest::LoadPicture;
using assettest::Picture;
using assettest::Rgba;

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

// The mask value that lands on screen pixel (x, y) at the given MaskSize,
// sampling the stretched picture at the pixel centre; 0 outside the rectangle.
int MaskOnScreen(const Picture& mask, int maskSize, int x, int y) {
    const int left = 320 - 12 * maskSize;
    const int top = 240 - 9 * maskSize;
    const int width = 24 * maskSize;
    const int height = 18 * maskSize;
    if (x < left || y < top || x >= left + width || y >= top + height) return 0;
    const int u = static_cast<int>((x - left + 0.5) * mask.width / width);
    const int v = static_cast<int>((y - top + 0.5) * mask.height / height);
    return mask.At(u, v).r;
}

class IrisMask : public testing::Test {
protected:
    void SetUp() override {
        mask = LoadPicture("Graph/MomoMask.png");
        ASSERT_GT(mask.width, 0) << "Graph/MomoMask.png does not decode";
    }
    Picture mask;
};

TEST_F(IrisMask, HasTheScreensProportions) { EXPECT_EQ(mask.width * 3, mask.height * 4); }

TEST_F(IrisMask, IsPureGreySoItDoesNotTintTheScreen) {
    for (const Rgba& pixel : mask.pixels) {
        ASSERT_EQ(pixel.r, pixel.g);
        ASSERT_EQ(pixel.g, pixel.b);
    }
}

TEST_F(IrisMask, OpenIrisLetsEveryScreenPixelThrough) {
    for (int maskSize : {60, 62}) {
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                ASSERT_GE(MaskOnScreen(mask, maskSize, x, y), 250)
                    << "MaskSize " << maskSize << " leaves pixel " << x << "," << y << " dark";
    }
}

TEST_F(IrisMask, SmallIrisIsBlackAtItsCornersAndOpenAtTheCentre) {
    for (int maskSize : {2, 10, 30, 45}) {
        const int left = 320 - 12 * maskSize;
        const int top = 240 - 9 * maskSize;
        const int right = 320 + 12 * maskSize - 1;
        const int bottom = 240 + 9 * maskSize - 1;
        for (const auto& corner : {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom},
                                   std::pair{right, bottom}})
            EXPECT_LE(MaskOnScreen(mask, maskSize, corner.first, corner.second), 5)
                << "MaskSize " << maskSize << " corner " << corner.first << "," << corner.second;
        EXPECT_GE(MaskOnScreen(mask, maskSize, 320, 240), 250) << "MaskSize " << maskSize;
    }
}

TEST_F(IrisMask, CornerAreasOfThePictureAreBlack) {
    const int patchW = mask.width / 12;
    const int patchH = mask.height / 12;
    for (int y = 0; y < patchH; ++y)
        for (int x = 0; x < patchW; ++x)
            for (const auto& at : {std::pair{x, y}, std::pair{mask.width - 1 - x, y},
                                   std::pair{x, mask.height - 1 - y},
                                   std::pair{mask.width - 1 - x, mask.height - 1 - y}})
                ASSERT_LE(mask.At(at.first, at.second).r, 5) << at.first << "," << at.second;
}

}  // namespace
