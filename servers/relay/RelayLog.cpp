#include "servers/relay/RelayLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace orv::relay_server {

namespace {

bool g_quiet = false;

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
               text);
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
