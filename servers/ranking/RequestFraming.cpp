/*
 * Tells from the raw bytes received so far whether a request can be handed on, and which body
 * limit applies to it. BodyLimitOf picks the limit from the request line, and IsRequestReady
 * weighs the buffered bytes against a head and a body limit. Nothing is kept between calls, so
 * both can be asked again as the buffer grows.
 */
#include "servers/ranking/RequestFraming.h"

#include <charconv>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Ignores ASCII case in name only; lowerCase must already be in lower case.
bool NameIs(std::string_view name, std::string_view lowerCase) {
  if (name.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerCase[i]) return false;
  }
  return true;
}

// The body length a head announces, or false when there is none the parser
// would take: no Content-Length, several, an unreadable one, or chunking.
bool AnnouncedBodyLength(std::string_view head, std::size_t& length) {
  bool found = false;
  // Starting from the first line break skips the request line, which is not a header.
  std::size_t lineStart = head.find("\r\n");
  while (lineStart != std::string_view::npos && lineStart + 2 < head.size()) {
    lineStart += 2;
    std::size_t lineEnd = head.find("\r\n", lineStart);
    std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : lineEnd - lineStart);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
      while (!value.empty() && IsSpace(value.back())) value.remove_suffix(1);
      if (NameIs(name, "transfer-encoding")) return false;
      if (NameIs(name, "content-length")) {
        if (found) return false;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The whole value must be digits: "12a" stops early, while "-1" and a number too large for
        // size_t set an error.
        if (ec != std::errc() || end != value.data() + value.size()) return false;
        found = true;
      }
    }
    lineStart = lineEnd;
  }
  return found;
}

}  // namespace

// True also means that waiting is pointless: the buffer has reached both limits together, the head
// announces no usable length, or the body would exceed maxBody.
bool IsRequestReady(std::string_view buffered, std::size_t maxHead, std::size_t maxBody) {
  std::size_t headEnd = buffered.find("\r\n\r\n");
  if (headEnd == std::string_view::npos || headEnd + 4 > maxHead + maxBody) {
    return buffered.size() >= maxHead + maxBody;
  }
  std::size_t bodyLength = 0;
  // The head is passed with the line break of its last header but without the blank line, which
  // lets the line loop end there.
  if (!AnnouncedBodyLength(buffered.substr(0, headEnd + 2), bodyLength) || bodyLength > maxBody) {
    return true;
  }
  // With the blank line's bytes at 96 to 99 and a length of 20, the request is ready from 120
  // buffered bytes on.
  return buffered.size() - (headEnd + 4) >= bodyLength;
}

std::size_t BodyLimitOfTarget(std::string_view target, const BodyLimits& limits) {
  if (limits.largePath.empty()) return limits.standard;
  if (target.starts_with("http://")) {
    const std::size_t path = target.find('/', 7);
    if (path == std::string_view::npos) return limits.standard;
    target.remove_prefix(path);
  }
  // The match is exact; a query string after the path brings back the standard limit.
  return target == limits.largePath ? limits.large : limits.standard;
}

// Until the request line is complete, the standard limit applies.
std::size_t BodyLimitOf(std::string_view buffered, const BodyLimits& limits) {
  const std::size_t lineEnd = buffered.find("\r\n");
  if (lineEnd == std::string_view::npos) return limits.standard;
  const std::string_view line = buffered.substr(0, lineEnd);
  const std::size_t targetStart = line.find(' ');
  if (targetStart == std::string_view::npos) return limits.standard;
  const std::size_t targetEnd = line.find(' ', targetStart + 1);
  if (targetEnd == std::string_view::npos) return limits.standard;
  return BodyLimitOfTarget(line.substr(targetStart + 1, targetEnd - targetStart - 1), limits);
}
