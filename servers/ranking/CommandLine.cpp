/*
 * Turns the ranking server's command line into a filled RankingOptions. RankingOptionTable builds
 * one table that pairs each option's name and help text with a reader, and each reader holds a
 * reference to the field it sets. Nothing is stored while the table is built; the fields change
 * when the table is parsed, so an option left out keeps the value RankingOptions started with. Two
 * local readers wrap OptionNumber for settings whose unit on the command line differs from the
 * unit kept in memory.
 */
#include "servers/ranking/CommandLine.h"

#include "servers/common/OperatorOptions.h"

namespace {

// Whole seconds from `low` to `high`, kept as a duration.
OptionReader OptionSeconds(std::chrono::milliseconds& target, long low, long high) {
  // The reader runs long after this function has returned, so the bounds are captured by value.
  // The target is captured by reference and has to be alive at parse time.
  return [&target, low, high](std::string_view text, std::string& mustBe) {
    long seconds = 0;
    // The number is read into a local first, so a refused text leaves the target as it was, with
    // its default still in place.
    if (!OptionNumber(seconds, low, high)(text, mustBe)) {
      // The unit is added to the message the number reader leaves behind, because the plain range
      // does not tell the user what is being counted.
      mustBe += " (seconds)";
      return false;
    }
    // The assignment converts to milliseconds without loss: "--idle-timeout 5" is stored as 5000
    // ms. Going through std::chrono::seconds is what keeps the 5 from being taken for
    // milliseconds.
    target = std::chrono::seconds(seconds);
    return true;
  };
}

// Kibibytes from 1 to 64 MiB, kept as bytes.
OptionReader OptionKibibytes(std::size_t& target) {
  return [&target](std::string_view text, std::string& mustBe) {
    std::size_t kibibytes = 0;
    // The type is spelled out so that the bounds, written as int literals, are taken as
    // std::size_t like the variable.
    if (!OptionNumber<std::size_t>(kibibytes, 1, 64 * 1024)(text, mustBe)) {
      mustBe += " (KiB)";
      return false;
    }
    // The upper bound keeps this product small: 65536 KiB gives 67108864 bytes, which fits even a
    // 32-bit size_t. The value 64 gives 65536 bytes.
    target = kibibytes * 1024;
    return true;
  };
}

}  // namespace

OptionTable RankingOptionTable(RankingOptions& options) {
  // This is a reference into options, not a copy. With a copy, the readers below would fill a
  // local that is gone before parsing starts.
  ConnectionLimits& connections = options.limits.http.connections;
  OptionTable table("orvessa-ranking", "Receives Orvessa score-attack results and shows the leaderboard.");
  // The defaults and limits quoted in these texts are typed by hand, while the effective ones come
  // from the initial values of RankingOptions and its nested limits. A change to one needs the
  // same change in the other: "default 64" for --threads, for example, repeats
  // HttpLimits::workerThreads. The accepted range is stated separately again, in each reader's
  // arguments.
  table
      .Value("--port", "N",
             "TCP port to listen on (default 80, the game's default;\n"
             "0 lets the system choose and prints the port)",
             OptionNumber(options.port, 0, 65535))
      .Value("--db", "PATH|URI",
             "SQLite database file, created on first start\n"
             "(default orvessa-ranking.sqlite3), or a PostgreSQL database\n"
             "as postgresql://USER@HOST:PORT/NAME, which several\n"
             "orvessa-ranking processes may share; give its password\n"
             "in PGPASSWORD or ~/.pgpass, not in the URI, which others\n"
             "on the machine can read from the process list",
             OptionNonEmptyText(options.db))
      .Value("--bind", "ADDRESS", "address to listen on (default 0.0.0.0, every interface)",
             OptionNonEmptyText(options.bind))
      .Value("--threads", "N",
             "requests handled at once (default 64); a connection waits\n"
             "for its whole request without taking one",
             OptionNumber<std::size_t>(options.limits.http.workerThreads, 1, 1024))
      .Value("--max-connections", "N",
             "open connections in all (default 1000); more are refused\n"
             "with 503",
             OptionNumber<std::size_t>(connections.maxConnections, 1, 100000))
      .Value("--max-connections-per-address", "N",
             "open connections from one IPv4 address or IPv6 /64\n"
             "(default 16); more are refused with 503",
             OptionNumber<std::size_t>(connections.maxConnectionsPerAddress, 1, 100000))
      .Value("--request-timeout", "SECONDS",
             "time for a whole request, head and body, from its first\n"
             "byte (default 10); then 408 and the connection is closed",
             OptionSeconds(connections.requestTimeout, 1, 3600))
      .Value("--idle-timeout", "SECONDS",
             "time an open connection may wait before it starts a\n"
             "request (default 5)",
             OptionSeconds(connections.idleTimeout, 1, 3600))
      .Value("--write-timeout", "SECONDS",
             "time an answer may wait for the client to read it\n"
             "(default 2); then the connection is closed",
             OptionSeconds(connections.writeTimeout, 1, 3600))
      .Value("--output-budget", "KIB",
             "answers a client may leave unread before its next\n"
             "request waits for it to read them (default 64)",
             OptionKibibytes(connections.outputBudget))
      .Value("--submissions-per-minute", "N",
             "scores taken from one IPv4 address or IPv6 /64 a minute,\n"
             "at once or spread out (default 60); more get 429 with\n"
             "Retry-After",
             OptionNumber<std::size_t>(options.limits.submissionsPerMinute, 1, 1000000))
      .Value("--max-clicks-per-second", "N",
             "clicks a replay may hold within any one second and still\n"
             "prove its score (default 20; people reach 15 to 20)",
             OptionNumber(options.limits.proof.maxClicksPerSecond, 1, 60))
      .Value("--metrics-bind", "ADDRESS:PORT",
             "serve Prometheus metrics at /metrics, liveness at /healthz\n"
             "and readiness (the database takes writes) at /readyz on\n"
             "this address, such as 127.0.0.1:9101 (default: off)",
             OptionMetricsBind(options.serveMetrics, options.metricsBind))
      .Value("--log-format", "FORMAT",
             "plain (default) or json: one JSON object a line with time,\n"
             "level, event and fields",
             OptionLogFormat(options.logFormat))
      .Epilogue(
          "Requests are at most 16 KiB of head and 1 KiB of body (a replay 128 KiB). Names\n"
          "are stored in NFKC, at most 64 bytes of UTF-8, and refused when they hold\n"
          "control, invisible, unassigned or text-direction characters, show nothing, or\n"
          "mix scripts that look alike. Each refusal is logged; floods of one kind at most\n"
          "once a second.\n"
          "\n"
          "Proven scores: after its score the game sends the replay of the game (every\n"
          "update's pointer and button, the random seed, the rules version). The server\n"
          "plays it again, one replay at a time and off the request path, with the game's\n"
          "own rules compiled in; a score is proven when the replayed game ends with exactly\n"
          "that count. Scores without a replay, with an unknown rules version, with more\n"
          "clicks in a second than allowed, or whose replay ends otherwise stay listed as\n"
          "unproven, with the reason.\n"
          "\n"
          "Endpoints:\n"
          "  POST /contents/24/authtest.php  name=...&score=... (what the game sends)\n"
          "  POST /api/replay                the replay of the score just sent (the game\n"
          "                                  sends it after its score, from the same address)\n"
          "  GET  /                          the leaderboard page: proven scores, then the rest\n"
          "  GET  /api/top?limit=N           the best N proven scores as JSON (N at most 100)\n"
          "  GET  /api/top?list=unproven     the best unproven ones\n"
          "  GET  /api/replay/ID             a proven score's replay, for orvessa --replay\n"
          "\n"
          "Stops cleanly on SIGINT or SIGTERM. Errors are logged to standard error.\n");
  // Returning the table by value is fine for the readers, since they refer to options and not to
  // the table.
  return table;
}
