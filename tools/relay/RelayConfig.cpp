/*
 * Declares the relay's command-line options and ties each one to the RelayConfig field it fills.
 * Numeric options carry their accepted range next to the field, while the defaults named in the
 * help are only text and have to be kept in step with the configuration by hand. The list of
 * regions gets a reader of its own, built on SplitCommas, because its value is several strings
 * rather than one.
 */
#include "tools/relay/RelayConfig.h"

namespace {

// Empty parts are dropped, so "jp,,us," gives jp and us, while "" and "," give an empty list.
// Spaces are kept as part of a name.
std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // After a trailing comma start equals text.size(): for "jp," it is 3, where find and substr are
  // still valid and yield an empty part. The loop is left through the break once no comma remains.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Copies the characters, so the result does not depend on how long the caller's text lives.
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The returned reader keeps a reference to regions and writes to it when it is called, so the
// vector must still exist then.
OptionReader RegionList(std::vector<std::string>& regions) {
  return [&regions](std::string_view text, std::string& mustBe) {
    std::vector<std::string> parts = SplitCommas(text);
    // Catches a value made up of commas alone as well as an empty one; mustBe then says what was
    // expected.
    if (parts.empty()) {
      mustBe = "a comma-separated list of regions";
      return false;
    }
    // Assigned only after the check, so a refused value leaves the earlier list untouched. An
    // accepted list replaces the default instead of adding to it: "us" gives us alone, not jp and
    // us.
    regions = std::move(parts);
    return true;
  };
}

}  // namespace

// config must outlive the returned table, since the region reader refers to its field directly.
OptionTable RelayOptionTable(RelayConfig& config) {
  OptionTable table("orvessa-relay",
                    "Relay server for Orvessa's online matches: name server, master and game server in\n"
                    "one process. Stops cleanly on SIGINT or SIGTERM.");
  // The port ranges end at 65535, the largest value uint16_t holds. ORVESSA_RELAY_APP_ID has to be
  // a string literal, because it is joined to the help text around it. --max-message can be set
  // above what is forwarded: ForwardedSizeRefusal takes the smaller of the configured limit and
  // kMaxMessageBytes. For --max-busy both ends are special in TakesNewRooms: 0 admits no new room
  // and 100 admits every one, whatever the load.
  table.Value("--bind", "HOST", "listen on this address only (default: every interface)",
              OptionText(config.bindHost))
      .Value("--public-host", "HOST",
             "address given to clients for the master and game server;\n"
             "set it to this machine's reachable name or address\n"
             "(default 127.0.0.1)",
             OptionNonEmptyText(config.publicHost))
      .Value("--name-port", "N", "name server UDP port (default 5058; 0 picks a free port)",
             OptionNumber<uint16_t>(config.namePort, 0, 65535))
      .Value("--master-port", "N", "master UDP port (default 5055; 0 picks a free port)",
             OptionNumber<uint16_t>(config.masterPort, 0, 65535))
      .Value("--game-port", "N", "game server UDP port (default 5056; 0 picks a free port)",
             OptionNumber<uint16_t>(config.gamePort, 0, 65535))
      .Value("--app-id", "ID",
             "application id clients must present\n"
             "(default " ORVESSA_RELAY_APP_ID ")",
             OptionNonEmptyText(config.applicationId))
      .Value("--app-version", "V", "application version clients must present (default 1.0)",
             OptionNonEmptyText(config.applicationVersion))
      .Value("--regions", "LIST", "comma-separated regions served (default jp)",
             RegionList(config.regions))
      .Value("--max-message", "BYTES", "largest message accepted (default 4096, 64..65536);\n"
             "events are forwarded only up to 4096 bytes, what the game takes",
             OptionNumber<size_t>(config.maxMessageBytes, 64, 65536))
      .Value("--events-per-second", "N", "events a player may raise per second (default 120)",
             OptionNumber(config.eventsPerSecond, 1, 100000))
      .Value("--event-burst", "N", "events a player may raise at once (default 240)",
             OptionNumber(config.eventBurst, 1, 100000))
      .Value("--max-peers", "N", "connections per role (default 4000, at most 4000)",
             OptionNumber(config.maxPeersPerRole, 1, 4000))
      .Value("--max-rooms", "N", "rooms at once (default 2000)",
             OptionNumber(config.maxRooms, 1, 1000000))
      .Value("--idle-seconds", "N", "time a connection may stay outside a room (default 60)",
             OptionNumber(config.idleSeconds, 1, 86400))
      .Value("--requests-per-second", "N",
             "requests other than events per connection and second, twice\n"
             "that at once (default 120: a game walking full rooms sends\n"
             "one a frame)",
             OptionNumber(config.requestsPerSecond, 1, 100000))
      .Value("--rooms-per-connection", "N", "rooms one connection may open (default 4; a game opens 1)",
             OptionNumber(config.roomsPerConnection, 1, 1000000))
      .Value("--rooms-per-address", "N",
             "open rooms made from one address (default 32, for players\n"
             "sharing an address behind a router)",
             OptionNumber(config.roomsPerAddress, 1, 1000000))
      .Value("--room-idle-seconds", "N",
             "a room whose players all sent nothing for this long is closed\n"
             "(default 300: a match sends every frame; a player may wait\n"
             "this long for an opponent)",
             OptionNumber(config.roomIdleSeconds, 1, 86400))
      .Value("--max-busy", "PERCENT",
             "new rooms are refused (server full) while the relay is busier\n"
             "than this share of the time, so open rooms keep their latency\n"
             "(default 80; 0 takes no new rooms, to drain a server)",
             OptionNumber(config.maxBusyPercent, 0, 100))
      .Value("--new-rooms-per-second", "N",
             "rooms opened per second at most, so that load is measured\n"
             "before more rooms come (default 100)",
             OptionNumber(config.newRoomsPerSecond, 1, 1000000))
      .Flag("--quiet", "log only errors, start and stop", config.quiet);
  return table;
}
