#pragma once

#include <string_view>

// Characters a player's name may not hold because they let one name pass for
// another on the page: invisible ones (zero-width spaces and joiners, the
// byte-order mark, soft hyphen, fillers, tags, other format characters),
// controls of text direction (embeddings, overrides, isolates, marks), line
// and paragraph separators, and noncharacters. Ordinary letters of any
// script, spaces between words, emoji and their variation selectors are fine.
bool IsHiddenOrDirectionCharacter(char32_t codePoint);

// True when `utf8` holds any character above, or nothing but spaces (a name
// that shows up blank), or is not well-formed.
bool HasHiddenOrBlankLook(std::string_view utf8);
