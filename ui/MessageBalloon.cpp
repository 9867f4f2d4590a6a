#include "ui/MessageBalloon.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/Utf8.h"
#include "platform/Graphics.h"
#include "platform/Text.h"

namespace {

constexpr int kBoardMargin = 16;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// How far a board from `start` to `end` has to move to lie inside 0 to `limit`; one
// wider than the screen keeps its start on the screen.
int ShiftInto(int start, int end, int limit) {
  if (end > limit) return std::max(limit - end, -start);
  if (start < 0) return -start;
  return 0;
}

}  // namespace

MessageBalloon::MessageBalloon() : GraphHandle(LoadGraph("Graph/BackBoard.png")) {}

void MessageBalloon::SetText(const char* text) {
  // HasSource is needed because Source starts out empty, and a first empty text would otherwise
  // pass for a repeat and never be measured.
  if (HasSource && Source == text) return;
  Source = text;
  HasSource = true;
  TextWidth = 0;
  TextHeight = 0;
  for (char* line : Text) line[0] = '\0';

  constexpr int kLastColumn = kLineBytes - 1;
  int line = 0;
  int column = 0;
  // Ends the current line and starts the next; false once the fifth line is full.
  auto nextLine = [&] {
    Text[line][column] = '\0';
    ++line;
    column = 0;
    return line < kLines;
  };
  // A malformed sequence is kept whole as far as it goes, as the renderer will draw it.
  const std::string_view source(text);
  for (size_t i = 0; i < source.size();) {
    if (source[i] == '\n') {
      ++i;
      if (!nextLine()) break;
      continue;
    }
    const int length = static_cast<int>(Utf8SequenceLength(source, i));
    // The 64th byte is reserved for the NUL. At column 62, a three-byte character would reach 65,
    // past 63, so it moves to the next line.
    if (column + length > kLastColumn && !nextLine()) break;
    std::memcpy(&Text[line][column], &source[i], length);
    column += length;
    i += length;
  }
  // When the fifth line overflows, line is already 5 and outside the array, and nextLine has ended
  // that last line.
  if (line < kLines) Text[line][column] = '\0';

  for (const char* lineText : Text) {
    TextWidth = std::max(TextWidth, GetDrawStringWidth(lineText, static_cast<int>(std::strlen(lineText))));
  }
  TextHeight = kLineHeight * std::min(line + 1, kLines);
}

void MessageBalloon::Draw() const {
  if (!Visible) return;
  // X and Y stay where the holder anchors the balloon; only the drawing moves, so that a
  // label over a slot at the screen's edge is read whole.
  const int x = X + ShiftInto(X - kBoardMargin, X + TextWidth + kBoardMargin, kScreenWidth);
  const int y = Y + ShiftInto(Y - kBoardMargin, Y + TextHeight + kBoardMargin, kScreenHeight);
  DrawExtendGraph(x - kBoardMargin, y - kBoardMargin, x + TextWidth + kBoardMargin, y + TextHeight + kBoardMargin,
                  GraphHandle, 1);
  const unsigned int colour = GetColor(235, 40, 45);
  const unsigned int edge = GetColor(255, 255, 255);
  for (int i = 0; i < kLines; ++i) {
    if (Text[i][0] != '\0') DrawString(x, y + kLineHeight * i, Text[i], colour, edge);
  }
}
