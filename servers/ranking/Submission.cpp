/*
 * Turns a posted form body into a checked submission or one reason for refusing it. The body is
 * decoded into fields, name and score are picked out by pointer into that list, and the checks
 * then run in a fixed order that stops at the first failure. The submission is filled in only
 * after the last check has passed.
 */
#include "servers/ranking/Submission.h"

#include <charconv>
#include <vector>

#include "base/Utf8.h"
#include "servers/ranking/FormDecoding.h"
#include "servers/ranking/NameCharacters.h"

namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool ParseScore(std::string_view text, std::int32_t& score) {
  if (text.empty()) return false;
  // from_chars accepts a leading '-' but nothing else before the digits,
  // and must consume the whole field.
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, score, 10);
  // "2147483648" overflows and sets ec, while "12a" stops before end, so both are refused.
  return ec == std::errc() && stop == end;
}

}  // namespace

bool IsPrintableUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = Utf8CharLength(text, i, &cp);
    // A length of 0 marks a malformed sequence; returning on it also matters for the loop, since i
    // would not advance.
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
    // The slot points at one of the two pointers above, so a single test catches a repeat of
    // either field.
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
    // The name kept is the one CheckName returns, not the bytes that were posted.
    NameCheck shown = CheckName(name->value, kMaxNameBytes);
    Submission submission;
    if (!shown.error.empty()) {
      check.error = std::move(shown.error);
    } else if (!ParseScore(score->value, submission.score)) {
      check.error = "score is not a signed 32-bit decimal integer";
    } else {
      submission.name = std::move(shown.name);
      check.submission = std::move(submission);
    }
  }
  return check;
}
