#include "net/relay/JString.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

std::wstring DecodeUtf8(const std::string& text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (extra == 4 || text.size() - i - 1 < extra) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (!valid || code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(code));
    i += extra + 1;
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

JString::JString(const char* utf8) : text_(DecodeUtf8(utf8 ? utf8 : "")) {}

JString::JString(const std::string& utf8) : text_(DecodeUtf8(utf8)) {}

JString::JString(const wchar_t* wide) : text_(wide ? wide : L"") {}

JString& JString::operator+=(const JString& other) {
  text_ += other.text_;
  return *this;
}

JString& JString::operator+=(int64_t number) {
  const std::string digits = std::to_string(number);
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
  for (wchar_t c : text_) AppendUtf8(out, static_cast<uint32_t>(c));
  return out;
}
