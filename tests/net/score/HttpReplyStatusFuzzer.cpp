// libFuzzer target for the game's reader of HTTP replies. The first input byte chooses
// how the rest is cut into pieces, as TCP may cut it: the verdict and the status code
// must not depend on the cutting, a verdict once given never changes, and an accepted
// reply always carries a 2xx code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/score/HttpReplyStatus.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

HttpReplyStatus ReadInPieces(const char* bytes, std::size_t size, std::size_t piece) {
  HttpReplyStatus reader;
  HttpReplyStatus::Verdict settled = HttpReplyStatus::Pending;
  for (std::size_t at = 0; at < size; at += piece) {
    std::size_t length = size - at < piece ? size - at : piece;
    HttpReplyStatus::Verdict verdict = reader.Feed(bytes + at, length);
    Require(verdict == reader.Current());
    Require(settled == HttpReplyStatus::Pending || verdict == settled);
    settled = verdict;
  }
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  HttpReplyStatus whole = ReadInPieces(bytes, length, length == 0 ? 1 : length);
  HttpReplyStatus cut = ReadInPieces(bytes, length, piece);
  HttpReplyStatus byByte = ReadInPieces(bytes, length, 1);
  Require(cut.Current() == whole.Current() && byByte.Current() == whole.Current());
  Require(cut.StatusCode() == whole.StatusCode() && byByte.StatusCode() == whole.StatusCode());

  const int code = whole.StatusCode();
  switch (whole.Current()) {
    case HttpReplyStatus::Accepted: Require(code >= 200 && code <= 299); break;
    case HttpReplyStatus::Refused: Require(code == 0 || (code >= 300 && code <= 599)); break;
    case HttpReplyStatus::Pending: Require(code == 0); break;
  }
  return 0;
}
