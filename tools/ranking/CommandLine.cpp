#include "tools/ranking/CommandLine.h"

#include <charconv>
#include <string_view>

namespace {

bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

std::string RankingUsage() {
  return "Usage: orvessa-ranking [--port N] [--db PATH] [--bind ADDRESS] [--threads N]\n"
         "\n"
         "Receives Orvessa score-attack results and shows the leaderboard.\n"
         "\n"
         "  --port N        TCP port to listen on (default 80, the game's default;\n"
         "                  0 lets the system choose and prints the port)\n"
         "  --db PATH       SQLite database file, created on first start\n"
         "                  (default orvessa-ranking.sqlite3)\n"
         "  --bind ADDRESS  address to listen on (default 0.0.0.0, every interface)\n"
         "  --threads N     connections served at once (default 64)\n"
         "  --help          show this text\n"
         "\n"
         "Endpoints:\n"
         "  POST /contents/24/authtest.php  name=...&score=... (what the game sends)\n"
         "  GET  /                          the leaderboard page\n"
         "  GET  /api/top?limit=N           the best N scores as JSON (N at most 100)\n"
         "\n"
         "Stops cleanly on SIGINT or SIGTERM. Errors are logged to standard error.\n";
}

bool ParseRankingOptions(int argc, const char* const* argv, RankingOptions& options,
                         std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    std::string_view value;
    if (name.size() < arg.size()) {
      value = arg.substr(name.size() + 1);
    } else if (name == "--port" || name == "--db" || name == "--bind" || name == "--threads") {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
      }
      value = argv[++i];
    }

    long long number = 0;
    if (name == "--port") {
      if (!ParseNumber(value, 0, 65535, number)) {
        error = "--port must be a number from 0 to 65535";
        return false;
      }
      options.port = static_cast<int>(number);
    } else if (name == "--threads") {
      if (!ParseNumber(value, 1, 1024, number)) {
        error = "--threads must be a number from 1 to 1024";
        return false;
      }
      options.threads = static_cast<std::size_t>(number);
    } else if (name == "--db" || name == "--bind") {
      if (value.empty()) {
        error = std::string(name) + " must not be empty";
        return false;
      }
      (name == "--db" ? options.db : options.bind) = std::string(value);
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    }
  }
  return true;
}
