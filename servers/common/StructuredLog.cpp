/*
 * Holds the process-wide log format and builds the JSON form of a log line. JsonLogLine does not
 * consult the format itself; that choice is left to its caller.
 */
#include "servers/common/StructuredLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace {

std::atomic<LogFormat> gFormat{LogFormat::Plain};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Notice: return "notice";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only by a value outside the enumerators.
  return "info";
}

std::string UtcNowWithMilliseconds() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part below a second: 1700000000123 gives 123, written as ".123Z" after
  // the seconds.
  auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03lldZ", static_cast<long long>(milliseconds));
  return text;
}

}  // namespace

void SetLogFormat(LogFormat format) { gFormat.store(format, std::memory_order_relaxed); }

LogFormat CurrentLogFormat() { return gFormat.load(std::memory_order_relaxed); }

bool ParseLogFormat(std::string_view text, LogFormat& out) {
  if (text == "plain") {
    out = LogFormat::Plain;
  } else if (text == "json") {
    out = LogFormat::Json;
  } else {
    return false;
  }
  return true;
}

std::string JsonLogLine(LogLevel level, std::string_view event, const LogFields& fields) {
  // The ordered variant keeps insertion order; the plain json type would sort the names.
  nlohmann::ordered_json line;
  line["time"] = UtcNowWithMilliseconds();
  line["level"] = LevelName(level);
  line["event"] = std::string(event);
  // Assignment by name replaces an earlier value, so field names must differ from each other and
  // from the three above.
  for (const auto& [name, value] : fields) line[name] = value;
  return line.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
