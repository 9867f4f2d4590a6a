/*
 * Checks reading, validating, encoding and stepping through UTF-8 text. Tables of byte strings at
 * the boundaries of the encoding go through Utf8CharLength and IsValidUtf8, and AppendUtf8 is
 * checked by round trips over all scalar values. The stepping functions are tested on mixed and
 * broken text, where they have to keep moving without splitting a character. Byte strings are
 * turned into hex for comparisons and messages, so that a failure stays readable.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Goes through unsigned char because plain char may be signed: 0xE3 would otherwise be negative
// and index outside the digits. As written, 0xE3 splits into 14 and 3 and gives "\xE3" as four
// visible characters.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
  }
  return out;
}

struct WellFormed {
  std::string bytes;
  char32_t codePoint;
};

// One character each, at the edges of every length and of the ranges around the surrogates.
const std::vector<WellFormed> kWellFormed = {
    {std::string(1, '\0'), 0x0},
    {"A", 0x41},
    {"\x7F", 0x7F},
    {"\xC2\x80", 0x80},
    {"\xDF\xBF", 0x7FF},
    {"\xE0\xA0\x80", 0x800},
    {"\xE3\x81\x82", 0x3042},
    {"\xED\x9F\xBF", 0xD7FF},
    {"\xEE\x80\x80", 0xE000},
    {"\xEF\xBF\xBF", 0xFFFF},
    {"\xF0\x90\x80\x80", 0x10000},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF},
};

TEST(Utf8, ReadsEveryLengthOfWellFormedCharacter) {
  for (const WellFormed& c : kWellFormed) {
    SCOPED_TRACE(Hex(c.bytes));
    // Starts at a value that is no code point, so the check below passes only if the call really
    // stores a result.
    char32_t code = 0xFFFFFFFF;
    EXPECT_EQ(Utf8CharLength(c.bytes, 0, &code), c.bytes.size());
    EXPECT_EQ(static_cast<uint32_t>(code), static_cast<uint32_t>(c.codePoint));
    EXPECT_TRUE(IsValidUtf8(c.bytes));
    std::string encoded;
    AppendUtf8(encoded, c.codePoint);
    EXPECT_EQ(Hex(encoded), Hex(c.bytes));
  }
}

TEST(Utf8, RefusesMalformedSequences) {
  // Where a literal holds a NUL or is followed by a hex digit, its spelling matters. An explicit
  // length guards against text ending at a zero byte, and "\xE3\x81" "A" is split because A would
  // otherwise be read as part of the escape.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"stray continuation", "\x80"},
      {"stray last continuation", "\xBF"},
      {"overlong NUL", std::string("\xC0\x80", 2)},
      {"overlong two bytes", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x80\x80"},
      {"overlong U+07FF in three bytes", "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x80\x80\x80"},
      {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF"},
      {"first surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"surrogate pair as two characters", "\xED\xA0\xBD\xED\xB8\x80"},
      {"U+110000", "\xF4\x90\x80\x80"},
      {"lead 0xF5", "\xF5\x80\x80\x80"},
      {"U+1FFFFF", "\xF7\xBF\xBF\xBF"},
      {"five-byte form", "\xF8\x88\x80\x80\x80"},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80"},
      {"byte 0xFE", "\xFE"},
      {"byte 0xFF", "\xFF"},
      {"two-byte lead alone", "\xC2"},
      {"three-byte cut after two", "\xE3\x81"},
      {"four-byte cut after three", "\xF0\x90\x80"},
      {"cut short by ASCII", "\xE3\x81" "A"},
      {"cut short by a new lead", "\xC2\xE3\x81\x82"},
      {"continuation after a whole character", "\xC2\x80\x80"},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(std::string(label) + " " + Hex(bytes));
    char32_t code = 0x1234;
    const size_t length = Utf8CharLength(bytes, 0, &code);
    // The length need not be 0: in "\xC2\x80\x80" the first two bytes are a whole character, so a
    // length of 2 is right, but it must not cover all three bytes.
    EXPECT_NE(length, bytes.size());
    if (length == 0) {
      EXPECT_EQ(static_cast<uint32_t>(code), 0x1234u) << "a refused character stores no value";
    }
    EXPECT_FALSE(IsValidUtf8(bytes));
    // With text on both sides a cut sequence meets a space instead of the end of the string, which
    // is a different way to fail.
    EXPECT_FALSE(IsValidUtf8("ok " + bytes + " ok"));
  }
}

TEST(Utf8, ValidatesWholeTexts) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("\xE6\xA1\x83\xE3\x81\xAE\xE6\x9E\x97 50P"));
  EXPECT_FALSE(IsValidUtf8("\xE6\xA1\x83\xE3\x81"));
  // A position equal to the size holds no character and gives length 0.
  EXPECT_EQ(Utf8CharLength("ab", 2), 0u);
}

// Every scalar value survives encoding and decoding, and nothing else encodes as itself.
TEST(Utf8, EncodesEveryCodePointAndReplacesTheRest) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    // Jumps over the surrogates, 0xD800 to 0xDFFF, which are not scalar values and are covered by
    // the second loop.
    if (code == 0xD800) code = 0xE000;
    std::string bytes;
    AppendUtf8(bytes, code);
    char32_t decoded = 0;
    ASSERT_EQ(Utf8CharLength(bytes, 0, &decoded), bytes.size()) << std::hex << static_cast<uint32_t>(code);
    ASSERT_EQ(static_cast<uint32_t>(decoded), static_cast<uint32_t>(code));
  }
  for (const char32_t refused : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string bytes;
    AppendUtf8(bytes, refused);
    // These bytes are U+FFFD, the replacement character, so a value that cannot be encoded still
    // adds valid text.
    EXPECT_EQ(Hex(bytes), Hex("\xEF\xBF\xBD")) << std::hex << static_cast<uint32_t>(refused);
  }
}

TEST(Utf8, SteppingNeverSplitsACharacterAndAlwaysMovesOn) {
  const std::string text = "a\xE3\x81\x82" "b\xF0\x9F\x8D\x91";  // a, あ, b, a four-byte peach
  // Offsets are bytes: the characters start at 0, 1, 4 and 5, and the text ends at 9. From 2,
  // inside the second character, next is 4 while previous and cut are both 1. From the end, next
  // is 10, so a loop that steps forward always passes the size.
  struct Step {
    size_t at;
    size_t next;
    size_t previous;
    size_t cut;
  };
  const std::vector<Step> steps = {
      {0, 1, 0, 0}, {1, 4, 0, 1}, {2, 4, 1, 1}, {3, 4, 1, 1},
      {4, 5, 1, 4}, {5, 9, 4, 5}, {8, 9, 5, 5}, {9, 10, 5, 9},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("at " + std::to_string(s.at));
    EXPECT_EQ(Utf8NextCharStart(text, s.at), s.next);
    EXPECT_EQ(Utf8PreviousCharStart(text, s.at), s.previous);
    EXPECT_EQ(Utf8CutPoint(text, s.at), s.cut);
  }
  EXPECT_EQ(Utf8CutPoint(text, 100), text.size());
  // Stepping from a malformed start skips the continuation bytes behind it: here it lands on the
  // "a", and below it on the end of the text.
  EXPECT_EQ(Utf8NextCharStart("\xC0\xAF" "a", 0), 2u);
  EXPECT_EQ(Utf8NextCharStart("\x80\x80", 0), 2u);
}

TEST(Utf8, SequenceLengthKeepsWhatALeadAnnouncesUpToTheFirstStrayByte) {
  // The length follows the lead byte alone, so "\xE0\x80\x80" gives 3 although Utf8CharLength
  // refuses it. Bytes that can never lead a valid sequence, such as 0xC0, 0xF5 and 0xFF, give 1.
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"A", 1},
      {"\xE3\x81\x82", 3},
      {"\xF0\x9F\x8D\x91", 4},
      {"\xE0\x80\x80", 3},          // overlong, but drawn as one
      {"\xE3\x81" "A", 2},          // cut short by ASCII
      {"\xF0\x9F", 2},              // cut short by the end
      {"\xE3\n\x81", 1},            // a line feed is never swallowed
      {"\x80\x80", 1},              // stray continuation
      {std::string("\xC0\x80", 2), 1},
      {"\xF5\x80\x80\x80", 1},
      {"\xFF", 1},
  };
  for (const auto& [bytes, length] : cases) {
    EXPECT_EQ(Utf8SequenceLength(bytes, 0), length) << Hex(bytes);
  }
}

}  // namespace
