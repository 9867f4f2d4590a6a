#include "ui/MessageBalloon.h"

#include <algorithm>
#include <cstring>

#include "platform/Graphics.h"
#include "platform/Text.h"

namespace {

constexpr int kBoardMargin = 16;

// Bytes of the UTF-8 character that starts with `lead`; a stray continuation byte or an
// invalid lead counts as a character of its own.
int CharacterBytes(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

MessageBalloon::MessageBalloon() : GraphHandle(LoadGraph("Graph/BackBoard.png")) {}

void MessageBalloon::SetText(const char* text) {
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
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; bytes[i] != '\0';) {
    if (bytes[i] == '\n') {
      ++i;
      if (!nextLine()) break;
      continue;
    }
    int length = CharacterBytes(bytes[i]);
    for (int k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        length = k;  // a cut-short sequence: keep only what is there
        break;
      }
    }
    if (column + length > kLastColumn && !nextLine()) break;
    std::memcpy(&Text[line][column], &bytes[i], length);
    column += length;
    i += length;
  }
  if (line < kLines) Text[line][column] = '\0';

  for (const char* lineText : Text) {
    TextWidth = std::max(TextWidth, GetDrawStringWidth(lineText, static_cast<int>(std::strlen(lineText))));
  }
  TextHeight = kLineHeight * std::min(line + 1, kLines);
}

void MessageBalloon::Draw() const {
  if (!Visible) return;
  DrawExtendGraph(X - kBoardMargin, Y - kBoardMargin, X + TextWidth + kBoardMargin,
                  Y + TextHeight + kBoardMargin, GraphHandle, 1);
  const unsigned int colour = GetColor(235, 40, 45);
  const unsigned int edge = GetColor(255, 255, 255);
  for (int i = 0; i < kLines; ++i) {
    if (Text[i][0] != '\0') DrawString(X, Y + kLineHeight * i, Text[i], colour, edge);
  }
}
