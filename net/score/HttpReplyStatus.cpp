/*
 * Finds the final status of an HTTP reply that may arrive in pieces of any size. Feed collects one
 * line at a time and EndLine judges it; a 1xx status makes Feed skip that reply's headers, after
 * which the next line is read as a status line again. All progress lives in the members, so a
 * split inside a line or header block does no harm.
 */
#include "net/score/HttpReplyStatus.h"

namespace {

// "HTTP/1.x NNN ..." gives NNN; anything else gives -1.
int ParseStatusLine(const std::string& line) {
  // Twelve characters are the least that hold the code: "HTTP/1.1 200" has its digits at 9 to 11.
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ') return -1;
  int code = 0;
  for (int i = 9; i < 12; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() > 12 && line[12] != ' ') return -1;
  return code;
}

}  // namespace

HttpReplyStatus::Verdict HttpReplyStatus::Feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && Result == Pending; ++i) {
    const char c = data[i];
    if (SkippingInterimHeaders) {
      // The interim reply's header block ends at its first empty line.
      if (c == '\n') {
        if (InterimLineEmpty) SkippingInterimHeaders = false;
        InterimLineEmpty = true;
      } else if (c != '\r') {
        InterimLineEmpty = false;
      }
      continue;
    }
    if (c == '\n') {
      EndLine();
    } else if (Line.size() >= kMaxStatusLine) {
      Result = Refused;
    } else {
      Line += c;
    }
  }
  return Result;
}

void HttpReplyStatus::EndLine() {
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  const int code = ParseStatusLine(Line);
  Line.clear();
  if (code < 100 || code > 599) {
    Result = Refused;
  } else if (code < 200) {
    SkippingInterimHeaders = true;
    // The status line has just ended, so a line break right after it already closes the header
    // block.
    InterimLineEmpty = true;
  } else {
    Code = code;
    Result = code < 300 ? Accepted : Refused;
  }
}
