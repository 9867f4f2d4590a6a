/*
 * Turns the form body of a score submission into a checked name and score, or into the text of an
 * error. The body is decoded into fields first, then the two known fields are located, and the
 * name is checked before the score, so the first failure decides the reason given. No state is
 * kept between calls.
 */
#include "tools/ranking/Submission.h"

#include <charconv>
#include <vector>

#include "tools/ranking/FormDecoding.h"

namespace {

// Works on decoded code points, not bytes: 0x80 is a control character as a code point but an
// ordinary second byte in C3 80.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Decodes one code point starting at text[i]; returns its length or 0 when
// the sequence is malformed.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length;
  char32_t minimum;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // Stray continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only start overlong
    // forms, and leads above 0xF4, which would pass 0x10FFFF.
    return 0;
  }
  // Must precede the loop, which would otherwise read past the end of a cut-off sequence.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 81 82 goes 3, then 0xC1, then 0x3042.
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses overlong forms (E0 80 AF gives 0x2F, below 0x800), values past Unicode's end and
  // surrogates.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool ParseScore(std::string_view text, std::int32_t& score) {
  if (text.empty()) return false;
  // from_chars accepts a leading '-' but nothing else before the digits,
  // and must consume the whole field.
  const char* end = text.data() + text.size();
  // "12x" stores 12 yet fails, so score counts only when true is returned; 2147483648 fails as out
  // of range.
  auto [stop, ec] = std::from_chars(text.data(), end, score, 10);
  return ec == std::errc() && stop == end;
}

}  // namespace

// Empty text passes, which is why ParseSubmission tests for an empty name separately.
bool IsPrintableUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t length = DecodeUtf8(text, i, cp);
    if (length == 0 || IsControl(cp)) return false;
    i += length;
  }
  return true;
}

SubmissionCheck ParseSubmission(std::string_view formBody) {
  SubmissionCheck check;
  std::vector<FormField> fields;
  if (!DecodeForm(formBody, fields, check.error)) return check;

  const FormField* name = nullptr;
  const FormField* score = nullptr;
  for (const FormField& field : fields) {
    // Pointing at the matching local lets one test catch duplicates of either field; unknown
    // fields are ignored.
    const FormField** slot = field.name == "name" ? &name : field.name == "score" ? &score : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr) {
      check.error = "field '" + field.name + "' given more than once";
      return check;
    }
    *slot = &field;
  }

  if (name == nullptr) {
    check.error = "field 'name' is missing";
  } else if (score == nullptr) {
    check.error = "field 'score' is missing";
  } else if (name->value.empty()) {
    check.error = "name is empty";
  } else if (name->value.size() > kMaxNameBytes) {
    check.error = "name is longer than 64 bytes";
  } else if (!IsPrintableUtf8(name->value)) {
    check.error = "name is not valid UTF-8 or holds control characters";
  } else {
    Submission submission;
    if (!ParseScore(score->value, submission.score)) {
      check.error = "score is not a signed 32-bit decimal integer";
      return check;
    }
    submission.name = name->value;
    check.submission = std::move(submission);
  }
  return check;
}
