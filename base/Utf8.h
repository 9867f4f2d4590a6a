// UTF-8 reading for the game and the servers, in one place so that every caller agrees on
// what a character is.
//
// Two kinds of question are answered here:
//  - Is this well-formed UTF-8? The strict functions refuse stray continuation bytes, the
//    leads 0xC0, 0xC1 and 0xF5..0xFF, cut-short sequences, overlong forms, surrogates
//    (U+D800..U+DFFF) and anything above U+10FFFF. Use them on text that comes from outside.
//  - Where do characters start? The stepping functions never fail and never split a
//    well-formed character; on malformed bytes they still move forward. Use them to walk
//    or cut text that is already known to be valid, or that is only drawn.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// --- Strict ----------------------------------------------------------------------------

// Bytes of the well-formed character at text[at], or 0 when the bytes there are not one
// (or at is past the end). When it is one and codePoint is given, stores its value.
std::size_t Utf8CharLength(std::string_view text, std::size_t at, char32_t* codePoint = nullptr);

bool IsValidUtf8(std::string_view text);

// Appends codePoint encoded as UTF-8; a surrogate or a value above U+10FFFF is written as
// U+FFFD, so the result is always valid.
void AppendUtf8(std::string& out, char32_t codePoint);

// --- Stepping --------------------------------------------------------------------------

// Where the character after the one at text[at] starts: the first later byte that is not
// a continuation byte, or the end.
std::size_t Utf8NextCharStart(std::string_view text, std::size_t at);

// Start of the character that ends at `at`: the nearest earlier byte that is not a
// continuation byte (0 at the front).
std::size_t Utf8PreviousCharStart(std::string_view text, std::size_t at);

// The largest length no more than `bytes` at which text can be cut without splitting a
// character.
std::size_t Utf8CutPoint(std::string_view text, std::size_t bytes);

// Bytes of the character starting at text[at] as a drawing would take it: the length its
// lead byte announces, cut short at the first byte that does not continue it; 1 for a
// byte that cannot lead. Never 0 while at is inside text.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
