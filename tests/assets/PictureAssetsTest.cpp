// Every picture the game loads exists under its exact name, has the pixel size
// the drawing code relies on, and is transparent or opaque where it must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "tests/assets/AssetFiles.h"

namespace {

using assettest::LoadPicture;
using assettest::Picture;
using assettest::Rgba;

// Opaque: drawn without transparency. Cutout: a shape on a transparent
// ground, clear at the corners. Glyphs: figures or letters, mostly clear.
enum class Backdrop { Opaque, Cutout, Glyphs };

struct PictureSpec {
    std::string name;
    int width;
    int height;
    Backdrop backdrop;
};

std::vector<PictureSpec> AllPictures() {
    std::vector<PictureSpec> specs = {
        {"Graph/タイトル.png", 640, 480, Backdrop::Opaque},
        {"背景2.png", 640, 480, Backdrop::Opaque},
        {"Graph/リザルト用.png", 640, 480, Backdrop::Opaque},
        {"もも2.png", 128, 128, Backdrop::Cutout},
        {"もも/ウイルス.png", 128, 128, Backdrop::Cutout},
        {"Graph/MomoMask.png", 640, 480, Backdrop::Opaque},
        {"草w2.png", 400, 200, Backdrop::Opaque},
        {"数字 中2.png", 100, 16, Backdrop::Glyphs},
        {"数字\u3000大2.png", 130, 20, Backdrop::Glyphs},
        {"fonto2.png", 64, 64, Backdrop::Glyphs},
        {"もも/購入制限.png", 64, 64, Backdrop::Cutout},
        {"Graph/leftarrow.png", 30, 120, Backdrop::Cutout},
        {"Graph/rightarrow.png", 30, 120, Backdrop::Cutout},
        {"Graph/BackBoard.png", 240, 120, Backdrop::Cutout},
        {"相手攻撃用2.png", 64, 64, Backdrop::Cutout},
    };
    for (const char* group : {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3", "B4", "B5", "C1", "C2", "C3",
                              "C4", "C5", "C6", "C7", "C8", "D1", "D2"}) {
        specs.push_back({std::string("Graph/") + group + ".png", 64, 64, Backdrop::Cutout});
    }
    return specs;
}

void PrintTo(const PictureSpec& spec, std::ostream* out) { *out << spec.name; }

class PictureAsset : public testing::TestWithParam<PictureSpec> {};

TEST_P(PictureAsset, ExistsDecodesAndHasItsSize) {
    const PictureSpec& spec = GetParam();
    ASSERT_TRUE(std::filesystem::is_regular_file(assettest::AssetPath(spec.name))) << spec.name;
    const Picture picture = LoadPicture(spec.name);
    ASSERT_GT(picture.width, 0) << spec.name << " does not decode";
    EXPECT_EQ(picture.width, spec.width) << spec.name;
    EXPECT_EQ(picture.height, spec.height) << spec.name;
}

TEST_P(PictureAsset, TransparentOrOpaqueAsDrawn) {
    const PictureSpec& spec = GetParam();
    const Picture picture = LoadPicture(spec.name);
    ASSERT_EQ(picture.width, spec.width) << spec.name;
    const int corners[4][2] = {{0, 0}, {picture.width - 1, 0}, {0, picture.height - 1},
                               {picture.width - 1, picture.height - 1}};
    switch (spec.backdrop) {
        case Backdrop::Opaque:
            for (const Rgba& pixel : picture.pixels) ASSERT_EQ(pixel.a, 255) << spec.name;
            break;
        case Backdrop::Cutout:
            for (const auto& corner : corners)
                EXPECT_EQ(picture.At(corner[0], corner[1]).a, 0) << spec.name << " corner " << corner[0] << ","
                                                                  << corner[1];
            break;
        case Backdrop::Glyphs: {
            std::size_t clear = 0;
            for (const Rgba& pixel : picture.pixels) clear += pixel.a == 0 ? 1 : 0;
            EXPECT_GT(clear * 10, picture.pixels.size()) << spec.name << " has no transparent ground";
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPictures, PictureAsset, testing::ValuesIn(AllPictures()),
                         [](const testing::TestParamInfo<PictureSpec>& param) {
                             return "picture" + std::to_string(param.index);
                         });

// Counts the visibly inked pixels of a rectangle of a picture.
int InkIn(const Picture& picture, int left, int top, int width, int height) {
    int ink = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) ink += picture.At(x, y).a >= 128 ? 1 : 0;
    return ink;
}

bool SameCells(const Picture& picture, int a, int b, int cellWidth) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < cellWidth; ++x) {
            const Rgba& p = picture.At(a * cellWidth + x, y);
            const Rgba& q = picture.At(b * cellWidth + x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) return false;
        }
    return true;
}

struct DigitStrip {
    std::string name;
    int cellWidth;
};

void PrintTo(const DigitStrip& strip, std::ostream* out) { *out << strip.name; }

class DigitStripAsset : public testing::TestWithParam<DigitStrip> {};

// The strip is cut into ten cells by the game; each must hold its own digit,
// and the ink must stay inside the cell so that neighbours do not bleed in.
TEST_P(DigitStripAsset, TenDistinctDigitsEachInsideItsCell) {
    const DigitStrip& strip = GetParam();
    const Picture picture = LoadPicture(strip.name);
    ASSERT_EQ(picture.width, strip.cellWidth * 10) << strip.name;
    for (int digit = 0; digit < 10; ++digit) {
        const int ink = InkIn(picture, digit * strip.cellWidth, 0, strip.cellWidth, picture.height);
        EXPECT_GT(ink, strip.cellWidth * picture.height / 8) << strip.name << " digit " << digit;
        for (int other = 0; other < digit; ++other)
            EXPECT_FALSE(SameCells(picture, digit, other, strip.cellWidth)) << digit << " looks like " << other;
    }
}

INSTANTIATE_TEST_SUITE_P(BothSizes, DigitStripAsset,
                         testing::Values(DigitStrip{"数字 中2.png", 10}, DigitStrip{"数字\u3000大2.png", 13}),
                         [](const testing::TestParamInfo<DigitStrip>& param) {
                             return param.param.cellWidth == 10 ? std::string("Medium") : std::string("Large");
                         });

// The result screen shows only the left 50 pixels of the count's unit (label 2)
// and the left 30 pixels of the price unit (label 3): their ink must lie there.
TEST(CaptionStrip, FourLabelsWithUnitsWhereTheResultScreenCutsThem) {
    const Picture picture = LoadPicture("fonto2.png");
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 64);
    for (int label = 0; label < 4; ++label)
        EXPECT_GT(InkIn(picture, 0, label * 16, 64, 16), 20) << "label " << label << " is empty";
    EXPECT_EQ(InkIn(picture, 50, 32, 14, 16), 0) << "count unit reaches past the 50 pixels shown";
    EXPECT_EQ(InkIn(picture, 30, 48, 34, 16), 0) << "price unit reaches past the 30 pixels shown";
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const Rgba& c) {
    auto channel = [](std::uint8_t value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double Contrast(const Rgba& a, const Rgba& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The scenes write their captions in (255, 120, 124) across the peach buttons, 50 to 70
// pixels below the top: the peach there must stand apart from that pink.
TEST(PeachButton, TheCaptionsPinkReadsOnItsMiddle) {
    const Picture peach = LoadPicture("もも2.png");
    ASSERT_EQ(peach.width, 128);
    const Rgba caption{255, 120, 124, 255};
    std::vector<double> ratios;
    for (int y = 52; y < 69; ++y) {
        for (int x = 10; x < 118; ++x) {
            if (peach.At(x, y).a > 200) ratios.push_back(Contrast(caption, peach.At(x, y)));
        }
    }
    ASSERT_GT(ratios.size(), 1000u) << "the peach fills the caption band";
    std::sort(ratios.begin(), ratios.end());
    double sum = 0;
    for (double ratio : ratios) sum += ratio;
    EXPECT_GE(sum / ratios.size(), 2.1) << "mean contrast with the caption colour";
    EXPECT_GE(ratios[ratios.size() / 10], 1.8) << "nine pixels in ten";
}

bool Near(const Rgba& pixel, const Rgba& colour, int tolerance) {
    return std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
           std::abs(pixel.b - colour.b) <= tolerance;
}

int CountNear(const Picture& picture, const Rgba& colour, int tolerance, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) count += Near(picture.At(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

// The lobby draws the title picture dimmed behind its buttons: the picture says nothing
// of clicking to start (the title scene writes that itself), so its bottom is grass only.
TEST(TitlePicture, HoldsNoPromptForTheLobbyToShow) {
    const Picture title = LoadPicture("Graph/タイトル.png");
    ASSERT_EQ(title.width, 640);
    EXPECT_EQ(CountNear(title, {255, 120, 124, 255}, 40, 0, 430, 640, 480), 0) << "pink letters";
}

// The result picture's score card holds the name box and the send peach (score attack)
// inside it: its border crosses neither.
TEST(ResultPicture, TheCardHoldsTheNameBoxAndTheSendPeach) {
    const Picture result = LoadPicture("Graph/リザルト用.png");
    ASSERT_EQ(result.width, 640);
    const Rgba border{255, 159, 168, 255};
    EXPECT_EQ(CountNear(result, border, 12, 71, 341, 284, 386), 0) << "around the name box";
    EXPECT_EQ(CountNear(result, border, 12, 300, 300, 430, 430), 0) << "under the send peach";
    const Rgba card{255, 253, 246, 255};
    for (const auto& [x, y] : {std::pair{60, 420}, std::pair{290, 430}, std::pair{436, 300}}) {
        // The card lets a little of the grass through at its bottom.
        EXPECT_TRUE(Near(result.At(x, y), card, 20)) << "card at " << x << "," << y;
    }
}

}  // namespace
