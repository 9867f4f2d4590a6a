/*
 * Decodes, encodes and steps through UTF-8 held in byte strings, keeping no state between calls.
 * ReadLead classifies a lead byte for both the strict decoder and the drawing length, so the two
 * agree on which bytes can start a character. Validation is a walk of the strict decoder, while
 * the next, previous and cut-point steps look only at the continuation bits.
 */
#include "base/Utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLargest = 0x10FFFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// `at` must be below text.size(): the index is not checked, so callers test the range first.
unsigned char ByteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// What a lead byte announces: the sequence length, the value bits it carries and the
// smallest value that needs that length (anything below is an overlong form).
struct Lead {
  std::size_t length;
  char32_t bits;
  char32_t smallest;
};

// Length 0 for a byte that cannot start a character.
Lead ReadLead(unsigned char byte) {
  if (byte < 0x80) return {1, byte, 0};
  // Starts at 0xC2 because 0xC0 and 0xC1 could only spell values below 0x80.
  if (byte >= 0xC2 && byte <= 0xDF) return {2, byte & 0x1Fu, 0x80};
  if (byte >= 0xE0 && byte <= 0xEF) return {3, byte & 0x0Fu, 0x800};
  // 0xF4 still lets values up to 0x13FFFF through; the decoder's kLargest test refuses the excess.
  if (byte >= 0xF0 && byte <= 0xF4) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

}  // namespace

std::size_t Utf8CharLength(std::string_view text, std::size_t at, char32_t* codePoint) {
  if (at >= text.size()) return 0;
  const Lead lead = ReadLead(ByteAt(text, at));
  // Compared by subtraction, which cannot wrap because `at` is already known to be inside text.
  if (lead.length == 0 || lead.length > text.size() - at) return 0;
  char32_t code = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    const unsigned char next = ByteAt(text, at + k);
    if (!IsContinuation(next)) return 0;
    // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
    code = (code << 6) | (next & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below the 0x800 its length requires, so it is refused as overlong.
  if (code < lead.smallest || code > kLargest || IsSurrogate(code)) return 0;
  // Reached only on success; a refused sequence leaves *codePoint untouched.
  if (codePoint != nullptr) *codePoint = code;
  return lead.length;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8CharLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code > kLargest || IsSurrogate(code)) code = kReplacement;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // 0xE9 becomes C3 A9: the top bits 3 go in the lead, the low six bits 0x29 in the
    // continuation.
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

std::size_t Utf8NextCharStart(std::string_view text, std::size_t at) {
  std::size_t next = at + 1;
  while (next < text.size() && IsContinuation(ByteAt(text, next))) ++next;
  return next;
}

std::size_t Utf8PreviousCharStart(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  std::size_t start = at - 1;
  while (start > 0 && IsContinuation(ByteAt(text, start))) --start;
  return start;
}

std::size_t Utf8CutPoint(std::string_view text, std::size_t bytes) {
  // Also keeps the index below in range, since the loop reads the byte just after the cut.
  if (bytes >= text.size()) return text.size();
  while (bytes > 0 && IsContinuation(ByteAt(text, bytes))) --bytes;
  return bytes;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const std::size_t announced = ReadLead(ByteAt(text, at)).length;
  if (announced <= 1) return 1;
  // Counts only bytes that are present and fit: E3 81 followed by 'A' gives 2, not the announced
  // 3.
  std::size_t length = 1;
  while (length < announced && at + length < text.size() && IsContinuation(ByteAt(text, at + length))) ++length;
  return length;
}
