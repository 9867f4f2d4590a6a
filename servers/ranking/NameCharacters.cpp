#include "servers/ranking/NameCharacters.h"

#include "base/Utf8.h"

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Default-ignorable and format characters (Unicode's Cf and the fillers that
// render as nothing), direction controls, and the line separators, which
// also end a line inside JavaScript strings.
constexpr Range kHidden[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian free variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, non-joiner, joiner; LRM, RLM
    {0x2028, 0x202E},    // line and paragraph separators; LRE, RLE, PDF, LRO, RLO
    {0x2060, 0x206F},    // word joiner, invisible operators, LRI, RLI, FSI, PDI, ...
    {0x2800, 0x2800},    // braille pattern blank
    {0x3164, 0x3164},    // Hangul filler
    {0xFDD0, 0xFDEF},    // noncharacters
    {0xFEFF, 0xFEFF},    // byte-order mark, zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},    // unassigned specials, interlinear annotation
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0000, 0xE00FF},  // tags
};

bool IsSpace(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool IsHiddenOrDirectionCharacter(char32_t codePoint) {
  // The last two code points of every plane are noncharacters.
  if ((codePoint & 0xFFFE) == 0xFFFE) return true;
  for (const Range& range : kHidden) {
    if (codePoint >= range.first && codePoint <= range.last) return true;
  }
  return false;
}

bool HasHiddenOrBlankLook(std::string_view utf8) {
  bool visible = false;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    std::size_t length = Utf8CharLength(utf8, i, &cp);
    if (length == 0) return true;
    i += length;
    if (IsHiddenOrDirectionCharacter(cp)) return true;
    if (!IsSpace(cp)) visible = true;
  }
  return !visible;
}
