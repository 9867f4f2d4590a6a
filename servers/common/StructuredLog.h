// Log lines a log pipeline can read: with --log-format json, each line a server
// writes is one JSON object with its time, level, event name and fields; the plain
// lines each server has always written stay the default.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class LogFormat { Plain, Json };
enum class LogLevel { Info, Notice, Warning, Error };

// Names and values of a line's fields; values are text from anywhere, escaped on output.
using LogFields = std::vector<std::pair<std::string, std::string>>;

// Set once at start-up, before any thread logs; read by every log call.
void SetLogFormat(LogFormat format);
LogFormat CurrentLogFormat();

// Reads "plain" or "json" (for the command line).
bool ParseLogFormat(std::string_view text, LogFormat& out);

// One JSON object with a newline: "time" (UTC, milliseconds, ISO 8601), "level",
// "event", then the fields in order. Text that is not valid UTF-8 is replaced, and
// everything outside ASCII is written as \u escapes, so that no byte a peer sent
// can break a line or look like another field to the reader.
std::string JsonLogLine(LogLevel level, std::string_view event, const LogFields& fields);
