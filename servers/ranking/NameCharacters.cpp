/*
 * Decides whether a player's name may be shown, working on its NFKC form. CheckName normalises
 * first and then judges the result by length, by visible characters and by script mixture, so what
 * is checked is exactly what is returned. The first failed check sets the error and skips the
 * later ones. ShowsOnlyWhatIsMeant walks the code points, while the script check hands the whole
 * UTF-8 text to ICU.
 */
#include "servers/ranking/NameCharacters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <memory>
#include <vector>

namespace {

constexpr char kInvisible[] =
    "name holds invisible, unassigned or text-direction characters, or shows nothing";

constexpr UChar32 kZeroWidthJoiner = 0x200D;
constexpr UChar32 kBlackFlag = 0x1F3F4;
constexpr UChar32 kCancelTag = 0xE007F;

bool IsTagSpec(UChar32 c) { return c >= 0xE0020 && c <= 0xE007E; }

// Letters, digits, symbols and punctuation: what a reader sees.
bool IsVisibleBase(UChar32 c) {
  // The mask holds one bit for the character's general category, so spaces, marks and format
  // characters fail. The two exceptions count as symbols in Unicode and would otherwise pass.
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_S_MASK | U_GC_P_MASK)) != 0 &&
         c != 0xFFFC && c != 0x2800;
}

bool IsPictograph(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC); }

bool IsRefusedOutright(UChar32 c) {
  switch (u_charType(c)) {
    case U_UNASSIGNED:  // noncharacters are unassigned too
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_CONTROL_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return c == 0xFFFC || c == 0x2800;
  }
}

bool IsIgnorable(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_charType(c) == U_FORMAT_CHAR;
}

// The emoji parts among the ignorable characters, each only where it joins
// or shapes what is beside it.
bool IsEmojiOrIdeographPart(const std::vector<UChar32>& text, std::size_t at) {
  const UChar32 c = text[at];
  const UChar32 before = at > 0 ? text[at - 1] : 0;
  // Only the character directly before counts, so a second selector in a row is refused: the first
  // is not a visible base.
  if (u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR)) return at > 0 && IsVisibleBase(before);
  if (c == kZeroWidthJoiner) {
    // The left side may also end in U+FE0F or a skin tone, since these come between a pictograph
    // and the joiner in emoji sequences. A joiner at either end of the name is refused.
    bool joinsAfter = at > 0 && (IsPictograph(before) || before == 0xFE0F ||
                                 u_hasBinaryProperty(before, UCHAR_EMOJI_MODIFIER));
    return joinsAfter && at + 1 < text.size() && IsPictograph(text[at + 1]);
  }
  return false;
}

// How far a flag's tag sequence (black flag, tag letters, cancel tag)
// starting at `at` reaches; `at` itself when there is none.
std::size_t TagSequenceEnd(const std::vector<UChar32>& text, std::size_t at) {
  if (text[at] != kBlackFlag) return at;
  std::size_t end = at + 1;
  while (end < text.size() && IsTagSpec(text[end])) ++end;
  // Without at least one tag letter and the closing cancel tag there is no sequence. The flag then
  // counts as an ordinary symbol, and the stray tags after it are refused as ignorable characters.
  if (end == at + 1 || end == text.size() || text[end] != kCancelTag) return at;
  return end;
}

const USpoofChecker* ScriptMixChecker() {
  // Built once, on first use; initialising a local static is thread-safe. A failure is kept as
  // well, so every later name is then refused until the process restarts.
  static const std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> made(uspoof_open(&status),
                                                                   &uspoof_close);
    uspoof_setChecks(made.get(), USPOOF_RESTRICTION_LEVEL, &status);
    uspoof_setRestrictionLevel(made.get(), USPOOF_HIGHLY_RESTRICTIVE);
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return checker.get();
}

bool MixesLookAlikeScripts(const std::string& utf8) {
  const USpoofChecker* checker = ScriptMixChecker();
  // Without ICU's data no name can be judged; refuse rather than guess.
  if (checker == nullptr) return true;
  UErrorCode status = U_ZERO_ERROR;
  // The result is a set of bits for the failed checks, so anything but zero refuses the name.
  int32_t failed = uspoof_checkUTF8(checker, utf8.data(), static_cast<int32_t>(utf8.size()),
                                    nullptr, &status);
  return U_FAILURE(status) || failed != 0;
}

bool ShowsOnlyWhatIsMeant(const std::vector<UChar32>& text) {
  bool visible = false;
  bool onBase = false;  // a mark here sits on a visible character
  for (std::size_t at = 0; at < text.size(); ++at) {
    const UChar32 c = text[at];
    if (std::size_t end = TagSequenceEnd(text, at); end != at) {
      visible = true;
      onBase = true;
      // Stops on the cancel tag, and the loop's own step moves past it. This must run before the
      // ignorable check, which would refuse the tags one by one.
      at = end;
      continue;
    }
    if (IsRefusedOutright(c)) return false;
    if (IsIgnorable(c)) {
      if (!IsEmojiOrIdeographPart(text, at)) return false;
      if (c == kZeroWidthJoiner) onBase = false;
      continue;
    }
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) {
      // A mark leaves onBase as it is, so several can stack on one letter. A space clears it, so a
      // space followed by an accent is refused.
      if (!onBase) return false;
      continue;
    }
    onBase = IsVisibleBase(c);
    visible = visible || onBase;
  }
  return visible;
}

}  // namespace

NameCheck CheckName(std::string_view utf8, std::size_t maxBytes) {
  NameCheck check;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString normal;
  if (U_SUCCESS(status)) {
    normal = nfkc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))),
        status);
  }
  if (U_FAILURE(status)) {
    check.error = "name could not be normalised";
    return check;
  }
  std::vector<UChar32> text;
  // Steps by code point, because a character above U+FFFF, such as the black flag, takes two
  // UTF-16 units.
  for (int32_t i = 0; i < normal.length(); i = normal.moveIndex32(i, 1)) {
    text.push_back(normal.char32At(i));
  }
  normal.toUTF8String(check.name);
  // Counts the normalised bytes: three full-width letters arrive as 9 bytes and count as 3.
  if (check.name.size() > maxBytes) {
    check.error = "name is longer than " + std::to_string(maxBytes) + " bytes once normalised";
  } else if (!ShowsOnlyWhatIsMeant(text)) {
    check.error = kInvisible;
  } else if (MixesLookAlikeScripts(check.name)) {
    check.error = "name mixes scripts that look alike, such as Latin with Cyrillic or Greek";
  }
  // A refused name is not handed back, so a caller sees either a name or an error.
  if (!check.error.empty()) check.name.clear();
  return check;
}
