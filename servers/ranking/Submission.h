#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A score as the game's result screen sends it, after validation.
struct Submission {
  // 1 to kMaxNameBytes bytes of UTF-8 in NFKC that CheckName accepts
  std::string name;
  std::int32_t score = 0;
};

inline constexpr std::size_t kMaxNameBytes = 64;

// Outcome of checking a submission body: either a submission or a short
// reason (in English, for the client and the log) why it was refused.
struct SubmissionCheck {
  std::optional<Submission> submission;
  std::string error;
};

// Parses the form body "name=...&score=..." the game posts. Both fields must
// be present exactly once; other fields are ignored so that a newer client
// may add some. The score is a decimal signed 32-bit integer ("-150").
SubmissionCheck ParseSubmission(std::string_view formBody);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) and holds no C0/C1 control character or DEL.
bool IsPrintableUtf8(std::string_view text);
