#include "tools/relay/RelayConfig.h"

#include <charconv>
#include <limits>

namespace {

template <typename T>
bool ParseNumber(const std::string& text, T low, T high, T& out) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end || value < low || value > high) return false;
  out = value;
  return true;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

const char* RelayHelpText() {
  return "Usage: orvessa-relay [options]\n"
         "Relay server for Orvessa's online matches: name server, master and game server in\n"
         "one process. Stops cleanly on SIGINT or SIGTERM.\n"
         "\n"
         "  --bind HOST            listen on this address only (default: every interface)\n"
         "  --public-host HOST     address given to clients for the master and game server;\n"
         "                         set it to this machine's reachable name or address\n"
         "                         (default 127.0.0.1)\n"
         "  --name-port N          name server UDP port (default 5058; 0 picks a free port)\n"
         "  --master-port N        master UDP port (default 5055; 0 picks a free port)\n"
         "  --game-port N          game server UDP port (default 5056; 0 picks a free port)\n"
         "  --app-id ID            application id clients must present\n"
         "                         (default 7c0e6d2f-a41b-4c73-b0e5-3f98d16a2c40)\n"
         "  --app-version V        application version clients must present (default 1.0)\n"
         "  --regions LIST         comma-separated regions served (default jp)\n"
         "  --max-message BYTES    largest message accepted (default 4096, 64..65536)\n"
         "  --events-per-second N  events a player may raise per second (default 120)\n"
         "  --event-burst N        events a player may raise at once (default 240)\n"
         "  --max-peers N          connections per role (default 4000, at most 4000)\n"
         "  --max-rooms N          rooms at once (default 2000)\n"
         "  --idle-seconds N       time a connection may stay outside a room (default 60)\n"
         "  --quiet                log only errors, start and stop\n"
         "  --help                 this text\n";
}

RelayCommand ParseRelayArguments(int argc, char** argv, RelayConfig& config, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return RelayCommand::Help;
    if (arg == "--quiet") {
      config.quiet = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      error = "unknown argument " + arg + " (see --help)";
      return RelayCommand::Error;
    }
    if (i + 1 >= argc) {
      error = arg + " needs a value (see --help)";
      return RelayCommand::Error;
    }
    const std::string value = argv[++i];
    bool ok = true;
    if (arg == "--bind") {
      config.bindHost = value;
    } else if (arg == "--public-host") {
      ok = !value.empty();
      config.publicHost = value;
    } else if (arg == "--name-port") {
      ok = ParseNumber<uint16_t>(value, 0, 65535, config.namePort);
    } else if (arg == "--master-port") {
      ok = ParseNumber<uint16_t>(value, 0, 65535, config.masterPort);
    } else if (arg == "--game-port") {
      ok = ParseNumber<uint16_t>(value, 0, 65535, config.gamePort);
    } else if (arg == "--app-id") {
      ok = !value.empty();
      config.applicationId = value;
    } else if (arg == "--app-version") {
      ok = !value.empty();
      config.applicationVersion = value;
    } else if (arg == "--regions") {
      config.regions = SplitCommas(value);
      ok = !config.regions.empty();
    } else if (arg == "--max-message") {
      ok = ParseNumber<size_t>(value, 64, 65536, config.maxMessageBytes);
    } else if (arg == "--events-per-second") {
      ok = ParseNumber(value, 1, 100000, config.eventsPerSecond);
    } else if (arg == "--event-burst") {
      ok = ParseNumber(value, 1, 100000, config.eventBurst);
    } else if (arg == "--max-peers") {
      ok = ParseNumber(value, 1, 4000, config.maxPeersPerRole);
    } else if (arg == "--max-rooms") {
      ok = ParseNumber(value, 1, 1000000, config.maxRooms);
    } else if (arg == "--idle-seconds") {
      ok = ParseNumber(value, 1, 86400, config.idleSeconds);
    } else {
      error = "unknown option " + arg + " (see --help)";
      return RelayCommand::Error;
    }
    if (!ok) {
      error = "invalid value for " + arg + ": " + value;
      return RelayCommand::Error;
    }
  }
  return RelayCommand::Run;
}
