// The relay's log: one line per connection, room and error, with the UTC time, on stderr.
#pragma once

namespace orv::relay_server {

// Info lines describe normal traffic; Notice lines (start, stop) and Error lines are
// always written.
enum class LogKind { Info, Notice, Error };

// printf-style. Info lines are dropped in quiet mode.
void RelayLog(LogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetRelayLogQuiet(bool quiet);

}  // namespace orv::relay_server
