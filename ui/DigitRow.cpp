/*
 * Splits a number into digits, works out the pixel edges of each cell, and draws the cells in a
 * separate step. Layout needs no pictures, so its result can be inspected on its own.
 */
#include "ui/DigitRow.h"

#include "platform/Graphics.h"

DigitRow LayoutDigits(int32_t value, int x, int places, int cellWidth) {
  // Widened first so that the magnitude of INT32_MIN is representable.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  int digits[DigitRow::kMaxCells];
  int digitCount = 0;
  // The body runs at least once, so zero still gives a digit. The lowest digit is stored first,
  // which is why the cells are filled backwards.
  do {
    digits[digitCount++] = static_cast<int>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  DigitRow row;
  row.Count = digitCount + (value < 0 ? 1 : 0);
  const int rowWidth = places * cellWidth;
  // For -12345678 in 8 places of 10 pixels there are 9 cells, each 80 / 9 = 8 wide. They take 72
  // pixels, and the 8 left over stay blank on the left.
  const int width = row.Count <= places ? cellWidth : rowWidth / row.Count;
  const int right = x + rowWidth;
  int left = right - row.Count * width;
  int cell = 0;
  if (value < 0) {
    row.Cells[cell++] = {kDigitMinus, left, left + width};
    left += width;
  }
  for (int i = digitCount - 1; i >= 0; --i, left += width) {
    row.Cells[cell++] = {digits[i], left, left + width};
  }
  return row;
}

void DrawDigitRow(const DigitRow& row, int y, int height, const int* digitGraphs) {
  for (int i = 0; i < row.Count; ++i) {
    const DigitCell& cell = row.Cells[i];
    if (cell.Digit == kDigitMinus) {
      const int inset = (cell.Right - cell.Left) / 5;
      // Kept to at least one pixel, so a height below 8 still shows the bar.
      const int thickness = height / 8 > 0 ? height / 8 : 1;
      const int top = y + (height - thickness) / 2;
      DrawBox(cell.Left + inset, top, cell.Right - inset, top + thickness, GetColor(255, 0, 0), 1);
    } else {
      DrawExtendGraph(cell.Left, y, cell.Right, y + height, digitGraphs[cell.Digit], 1);
    }
  }
}
