// The relay's log: one line per connection, room and error, with the UTC time, on stderr;
// with --log-format json, one JSON object a line.
#pragma once

#include "servers/common/StructuredLog.h"

namespace orv::relay_server {

// Info lines describe normal traffic; Notice lines (start, stop) and Error lines are
// always written.
enum class LogKind { Info, Notice, Error };

// printf-style. event names the kind of line in snake_case ("room_created"): a plain line
// is the text alone, as it has always been, and a JSON line carries the event, the text as
// "message", then fields. Info lines are dropped in quiet mode.
void RelayLog(LogKind kind, const char* event, const char* format, ...) __attribute__((format(printf, 3, 4)));
void RelayLog(LogKind kind, const char* event, const LogFields& fields, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void SetRelayLogQuiet(bool quiet);

}  // namespace orv::relay_server
