/*
 * Builds the ranking server's option table, in which each entry pairs its help text with a reader
 * bound to one field of the caller's settings.
 */
#include "tools/ranking/CommandLine.h"

// The defaults quoted in the help are plain text; the real ones are RankingOptions' initialisers,
// so a change to either needs the same change in the other.
OptionTable RankingOptionTable(RankingOptions& options) {
  OptionTable table("orvessa-ranking", "Receives Orvessa score-attack results and shows the leaderboard.");
  // Port 0 is within range because it asks the system to choose, whereas --threads starts at 1.
  table
      .Value("--port", "N",
             "TCP port to listen on (default 80, the game's default;\n"
             "0 lets the system choose and prints the port)",
             OptionNumber(options.port, 0, 65535))
      .Value("--db", "PATH",
             "SQLite database file, created on first start\n"
             "(default orvessa-ranking.sqlite3)",
             OptionNonEmptyText(options.db))
      .Value("--bind", "ADDRESS", "address to listen on (default 0.0.0.0, every interface)",
             OptionNonEmptyText(options.bind))
      .Value("--threads", "N", "connections served at once (default 64)",
             OptionNumber<std::size_t>(options.threads, 1, 1024))
      .Epilogue(
          "Endpoints:\n"
          "  POST /contents/24/authtest.php  name=...&score=... (what the game sends)\n"
          "  GET  /                          the leaderboard page\n"
          "  GET  /api/top?limit=N           the best N scores as JSON (N at most 100)\n"
          "\n"
          "Stops cleanly on SIGINT or SIGTERM. Errors are logged to standard error.\n");
  return table;
}
