/*
 * Checks how LayoutDigits places a number in a fixed-width row, without drawing anything. The
 * table pairs a value and row size with the expected digits and geometry, and one parameterised
 * test compares them cell by cell for a row at x 20. Some numbers fit at full cell width, others
 * need narrower cells.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/DigitRow.h"

namespace {

struct LayoutCase {
  const char* Name;
  int32_t Value;
  int Places;
  int CellWidth;
  std::vector<int> Digits;  // kDigitMinus for the sign
  int FirstLeft;            // relative to the row's x
  int Width;                // of each cell
};

// googletest finds this overload through the argument's namespace and prints the case by name in
// failure messages.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.Name; }

class DigitLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DigitLayout, RightAlignedTrueDigitsInsideTheRow) {
  const LayoutCase& c = GetParam();
  const int x = 20;
  const DigitRow row = LayoutDigits(c.Value, x, c.Places, c.CellWidth);
  // Stops here on a mismatch, because the loop indexes c.Digits up to row.Count.
  ASSERT_EQ(row.Count, static_cast<int>(c.Digits.size()));
  for (int i = 0; i < row.Count; ++i) {
    EXPECT_EQ(row.Cells[i].Digit, c.Digits[i]) << "cell " << i;
    EXPECT_EQ(row.Cells[i].Left, x + c.FirstLeft + i * c.Width) << "cell " << i;
    EXPECT_EQ(row.Cells[i].Right, row.Cells[i].Left + c.Width) << "cell " << i;
  }
  EXPECT_GE(row.Cells[0].Left, x);
  EXPECT_EQ(row.Cells[row.Count - 1].Right, x + c.Places * c.CellWidth);
}

constexpr int M = kDigitMinus;

// The expected Width is CellWidth while the cells fit, otherwise the row width divided by the cell
// count, rounded down. A sign takes a cell too, and spare pixels stay on the left: 123456789 in 8
// * 15 = 120 gives 120 / 9 = 13 and FirstLeft 120 - 9 * 13 = 3.
INSTANTIATE_TEST_SUITE_P(
    Counts, DigitLayout,
    ::testing::Values(
        LayoutCase{"Zero", 0, 8, 15, {0}, 105, 15},
        LayoutCase{"EightDigits", 12345678, 8, 15, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 15},
        LayoutCase{"Thousand", 1000, 8, 15, {1, 0, 0, 0}, 60, 15},
        LayoutCase{"Largest", 99999999, 8, 15, {9, 9, 9, 9, 9, 9, 9, 9}, 0, 15},
        LayoutCase{"NineDigitsNarrow", 123456789, 8, 15, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 13},
        LayoutCase{"Int32Max", 2147483647, 8, 15, {2, 1, 4, 7, 4, 8, 3, 6, 4, 7}, 0, 12},
        LayoutCase{"MinusFive", -5, 8, 15, {M, 5}, 90, 15},
        LayoutCase{"MinusSevenDigits", -1234567, 8, 15, {M, 1, 2, 3, 4, 5, 6, 7}, 0, 15},
        LayoutCase{"MinusEightDigits", -12345678, 8, 15, {M, 1, 2, 3, 4, 5, 6, 7, 8}, 3, 13},
        LayoutCase{"Int32Min", -2147483647 - 1, 8, 15, {M, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}, 10, 10},
        LayoutCase{"PriceTen", 10, 5, 10, {1, 0}, 30, 10},
        LayoutCase{"PriceTenThousand", 10000, 5, 10, {1, 0, 0, 0, 0}, 0, 10},
        LayoutCase{"PriceSixDigits", 100000, 5, 10, {1, 0, 0, 0, 0, 0}, 2, 8},
        LayoutCase{"NegativePrice", -300, 5, 10, {M, 3, 0, 0}, 10, 10}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

}  // namespace
