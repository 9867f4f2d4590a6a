/*
 * Turns a printf-style call into one line on stderr, either plain text or JSON. Both public
 * overloads gather their variable arguments and hand them to one writer, which applies the quiet
 * flag, formats into a fixed buffer and then asks which log format is in force. The plain form
 * stamps the line and passes its text through the escaper; the JSON form hands the unescaped text
 * to JsonLogLine.
 */
#include "servers/relay/RelayLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "base/Utf8.h"

namespace orv::relay_server {

namespace {

bool g_quiet = false;

// Lines carry what peers sent (room names, a master's debug text): controls, the line and
// paragraph separators and malformed bytes are written as escapes, so that one call is
// always one line that says what arrived.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = Utf8CharLength(text, at, &c);
    // The backslash is escaped too, as \x5C, so that a peer sending the four characters \x0A
    // cannot be mistaken for one that sent a newline.
    const bool shown = length != 0 && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != 0x2028 &&
                       c != 0x2029 && c != '\\';
    if (shown) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    char escape[16];
    // Length 0 marks a malformed byte: one byte is written and skipped, so the loop always moves
    // on.
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
      at += 1;
    } else {
      std::snprintf(escape, sizeof escape, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      at += length;
    }
    out += escape;
  }
  return out;
}

LogLevel LevelOf(LogKind kind) {
  switch (kind) {
    case LogKind::Info: return LogLevel::Info;
    case LogKind::Notice: return LogLevel::Notice;
    case LogKind::Error: return LogLevel::Error;
  }
  return LogLevel::Info;
}

void Write(LogKind kind, const char* event, const LogFields* fields, const char* format, va_list args) {
  if (kind == LogKind::Info && g_quiet) return;
  char text[1024];
  // Text past 1023 bytes is cut. A character split by the cut leaves malformed bytes, which the
  // plain form then shows as escapes.
  std::vsnprintf(text, sizeof text, format, args);
  if (CurrentLogFormat() == LogFormat::Json) {
    LogFields all = {{"message", text}};
    if (fields != nullptr) all.insert(all.end(), fields->begin(), fields->end());
    std::fputs(JsonLogLine(LevelOf(kind), event, all).c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::fprintf(stderr, "%s %s %s\n", stamp, kind == LogKind::Error ? "ERROR" : kind == LogKind::Notice ? "note " : "info ",
               Escaped(text).c_str());
  std::fflush(stderr);
}

}  // namespace

void SetRelayLogQuiet(bool quiet) { g_quiet = quiet; }

void RelayLog(LogKind kind, const char* event, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(kind, event, nullptr, format, args);
  va_end(args);
}

void RelayLog(LogKind kind, const char* event, const LogFields& fields, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(kind, event, &fields, format, args);
  va_end(args);
}

}  // namespace orv::relay_server
