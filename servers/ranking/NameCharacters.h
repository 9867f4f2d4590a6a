#pragma once

#include <string>
#include <string_view>

// A player's name as the leaderboard keeps it, or why it is refused.
struct NameCheck {
  std::string name;   // NFKC: one spelling for what looks like one name
  std::string error;  // empty when accepted
};

// Normalises a name to NFKC (full-width and compatibility forms become the
// ordinary ones, composed and decomposed accents one spelling) and checks the
// result, so that a name cannot pass for another or show nothing. Refused:
// - unassigned and private-use code points, noncharacters, line and
//   paragraph separators, and characters that render as nothing (U+FFFC,
//   the braille blank);
// - default-ignorable and format characters (zero-width spaces, joiners,
//   fillers, direction controls, tags), except what emoji and ideographs are
//   made of: a variation selector right after a visible character, a
//   zero-width joiner between two pictographs, and a flag's tag sequence;
// - a combining mark with no visible character to sit on, and a name with
//   no visible character at all (only spaces, marks or selectors);
// - scripts that look alike mixed in one name (Latin with Cyrillic or
//   Greek); Latin mixed with Han, Hiragana, Katakana, Hangul or Bopomofo,
//   as Japanese, Chinese and Korean names are written, is fine;
// - a name longer than `maxBytes` once normalised.
// `utf8` must be well-formed UTF-8 without control characters.
NameCheck CheckName(std::string_view utf8, std::size_t maxBytes);
