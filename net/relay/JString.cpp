/*
 * Holds text as wide characters and converts at the edges: constructors decode UTF-8, and
 * UTF8Representation encodes it again. Both + operators copy the left side and reuse the matching
 * +=.
 */
#include "net/relay/JString.h"

#include "base/Utf8.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Each byte that does not start a well-formed character becomes one U+FFFD.
std::wstring DecodeUtf8(const std::string& text) {
  std::wstring out;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8CharLength(text, at, &code);
    out.push_back(length == 0 ? kReplacement : static_cast<wchar_t>(code));
    // A malformed byte still advances by one, so the loop ends: the bytes 41 FF 42 give A, U+FFFD,
    // B.
    at += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace

// A null pointer gives an empty string.
JString::JString(const char* utf8) : text_(DecodeUtf8(utf8 ? utf8 : "")) {}

JString::JString(const std::string& utf8) : text_(DecodeUtf8(utf8)) {}

JString::JString(const wchar_t* wide) : text_(wide ? wide : L"") {}

JString& JString::operator+=(const JString& other) {
  text_ += other.text_;
  return *this;
}

JString& JString::operator+=(int64_t number) {
  const std::string digits = std::to_string(number);
  // Digits and the minus sign are ASCII, so widening each char is exact: "Room" += 12 gives
  // "Room12".
  text_.append(digits.begin(), digits.end());
  return *this;
}

JString JString::operator+(const JString& other) const {
  JString result = *this;
  result += other;
  return result;
}

JString JString::operator+(int64_t number) const {
  JString result = *this;
  result += number;
  return result;
}

std::string JString::UTF8Representation() const {
  std::string out;
  out.reserve(text_.size());
  for (wchar_t c : text_) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}
