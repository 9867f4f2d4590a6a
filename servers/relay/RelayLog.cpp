#include "servers/relay/RelayLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace orv::relay_server {

namespace {
bool g_quiet = false;
}

void SetRelayLogQuiet(bool quiet) { g_quiet = quiet; }

void RelayLog(LogKind kind, const char* format, ...) {
  if (kind == LogKind::Info && g_quiet) return;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s %s %s\n", stamp, kind == LogKind::Error ? "ERROR" : kind == LogKind::Notice ? "note " : "info ", line);
  std::fflush(stderr);
}

}  // namespace orv::relay_server
