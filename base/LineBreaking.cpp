#include "base/LineBreaking.h"

#include <string_view>

#include "base/Utf8.h"

namespace {

// Characters that close something or hang on the one before.
constexpr std::string_view kNoStart[] = {
    "、", "。", "，", "．", ",", ".", "）", ")", "」", "』", "】", "〕", "〉", "》", "］", "]", "｝", "}",
    "”", "’", "!", "！", "?", "？", ":", "：", ";", "；", "・", "ー", "…", "‥", "〜", "～", "%", "％",
    "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ", "ゃ", "ゅ", "ょ", "ゎ", "ゕ", "ゖ", "ァ", "ィ", "ゥ", "ェ", "ォ",
    "ッ", "ャ", "ュ", "ョ", "ヮ", "ヵ", "ヶ", "ㇰ", "ㇱ", "ㇲ", "ㇳ", "ㇴ", "ㇵ", "ㇶ", "ㇷ", "ㇸ", "ㇹ",
    "ㇺ", "ㇻ", "ㇼ", "ㇽ", "ㇾ", "ㇿ", "ｧ", "ｨ", "ｩ", "ｪ", "ｫ", "ｯ", "ｬ", "ｭ", "ｮ", "ｰ", "々", "ゝ",
    "ゞ", "ヽ", "ヾ", "｡", "､"};
// Characters that open something.
constexpr std::string_view kNoEnd[] = {"（", "(", "「", "『", "【", "〔", "〈", "《", "［", "[", "｛", "{",
                                       "“", "‘", "｢"};

std::string_view CharAt(const std::string& text, std::size_t at) {
  return std::string_view(text).substr(at, Utf8NextCharStart(text, at) - at);
}

template <std::size_t N>
bool IsOneOf(std::string_view character, const std::string_view (&set)[N]) {
  for (std::string_view member : set) {
    if (member == character) return true;
  }
  return false;
}

bool IsWordByte(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// Whether a line may end before text[at] (the start of a character after at least one).
bool MayBreakBefore(const std::string& text, std::size_t at) {
  const std::size_t before = Utf8PreviousCharStart(text, at);
  if (MayNotStartLine(text, at) || MayNotEndLine(text, before)) return false;
  return !(IsWordByte(text[before]) && IsWordByte(text[at]));
}

void TrimSpaces(std::string& line, bool front) {
  if (front) {
    line.erase(0, line.find_first_not_of(' '));
  } else {
    line.erase(line.find_last_not_of(' ') + 1);
  }
}

}  // namespace

bool MayNotStartLine(const std::string& text, std::size_t at) { return IsOneOf(CharAt(text, at), kNoStart); }
bool MayNotEndLine(const std::string& text, std::size_t at) { return IsOneOf(CharAt(text, at), kNoEnd); }

std::vector<std::string> BreakLines(const std::string& text, int width, const TextWidthFunction& widthOf) {
  std::vector<std::string> lines;
  std::size_t start = 0;  // where the current line starts in text
  auto endLine = [&](std::size_t end, bool broken) {
    std::string line = text.substr(start, end - start);
    if (broken) TrimSpaces(line, false);
    lines.push_back(std::move(line));
    start = end;
    if (broken) {
      while (start < text.size() && text[start] == ' ') ++start;
    }
  };
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      endLine(at, false);
      start = ++at;
      continue;
    }
    const std::size_t next = Utf8NextCharStart(text, at);
    if (at > start && widthOf(text.substr(start, next - start)) > width) {
      // The character at `at` does not fit: end the line at the last place the rules allow,
      // or, when there is none, right here.
      std::size_t end = at;
      while (end > start && !MayBreakBefore(text, end)) end = Utf8PreviousCharStart(text, end);
      if (end == start) end = at;
      endLine(end, true);
      at = start;
      continue;
    }
    at = next;
  }
  if (start < text.size() || lines.empty()) endLine(text.size(), false);
  return lines;
}
