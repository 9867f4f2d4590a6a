// Counts drawn with digit pictures in a fixed row of places.
//
// A count is right-aligned in `places` cells of `cellWidth` pixels; leading zeros leave
// their places blank and zero shows one digit in the last place. A negative count gets a
// minus sign before its digits. A count that needs more cells than the row has (nine or
// more digits in an eight-place counter, for instance) is drawn in narrower cells so it
// still fits the row whole: the shown digits are always the true ones.
#pragma once

#include <cstdint>

inline constexpr int kDigitMinus = -1;

struct DigitCell {
  int Digit;  // 0 to 9, or kDigitMinus
  int Left;
  int Right;  // excluded
};

struct DigitRow {
  static constexpr int kMaxCells = 11;  // a minus sign and the ten digits of INT32_MIN
  int Count{};
  DigitCell Cells[kMaxCells]{};
};

DigitRow LayoutDigits(int32_t value, int x, int places, int cellWidth);

// Draws each digit cell stretched from its picture in digitGraphs[0..9] to the cell by
// `height` pixels from y, and a minus sign as a bar across the middle of its cell.
void DrawDigitRow(const DigitRow& row, int y, int height, const int* digitGraphs);
