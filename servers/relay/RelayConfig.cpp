/*
 * Defines the relay's command line and works out the limits that follow from it. The option table
 * ties each option to a field of the caller's RelayConfig through a reader; the readers defined
 * here write their field only once the text is accepted, and otherwise say what it must be. The
 * remaining functions read a filled config to derive the ENet slots per port, the room census
 * limit and the memory figures, so they reflect the operator's choices only when called after
 * parsing.
 */
#include "servers/relay/RelayConfig.h"

#include <enet/enet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "net/transport/EnetHost.h"
#include "servers/common/OperatorOptions.h"
#include "servers/relay/io/EnetDatagramCheck.h"

namespace orv::relay_server {

namespace {

// Splits at commas and drops empty parts: "jp,,us," gives jp and us, while "" and "," both give an
// empty list. Spaces are not trimmed, so "jp, us" gives a second part that starts with a space.
std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound is <= because start may equal the size. With "jp," the first pass sets start to 3,
  // the size of the text; the next find returns npos, substr gives an empty part instead of
  // throwing, and the break ends the loop.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Milliseconds with up to three decimals, 0 to 1000, kept in microseconds.
OptionReader Milliseconds(int64_t& targetUs) {
  // The lambda runs later, when the option is parsed, so it holds the field itself by reference.
  // Text that is refused leaves the field at the value it had, which is its default if the option
  // was not given before.
  return [&targetUs](std::string_view text, std::string& mustBe) {
    double ms = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: "1e2" is read as 1 with stop left at the e, and the
    // comparison of stop with end below then refuses it. The same comparison refuses a unit, as in
    // "3ms".
    const auto [stop, error] = std::from_chars(text.data(), end, ms, std::chars_format::fixed);
    // The range is written as a negated "within" test so that NaN is refused as well: from_chars
    // can read "nan", and each comparison with it is false, so a test for ms < 0 or ms > 1000
    // would let it pass. Infinity fails the upper bound.
    if (text.empty() || error != std::errc() || stop != end || !(ms >= 0 && ms <= 1000)) {
      mustBe = "milliseconds from 0 to 1000";
      return false;
    }
    // Rounds to the nearest microsecond instead of cutting off, since most decimal fractions are
    // not exact in a double. "2.5" gives 2500, and digits past the third decimal are taken and
    // rounded: "0.0006" gives 1.
    targetUs = std::llround(ms * 1000);
    return true;
  };
}

// The list given replaces the default regions and does not add to them: after "us,eu" the region
// jp is no longer in the config.
OptionReader RegionList(std::vector<std::string>& regions) {
  return [&regions](std::string_view text, std::string& mustBe) {
    std::vector<std::string> parts = SplitCommas(text);
    // Text made of commas alone is refused like empty text, so this option cannot leave the relay
    // with no region at all. The parts are moved into the config only after this test, which keeps
    // the earlier list on a refusal.
    if (parts.empty()) {
      mustBe = "a comma-separated list of regions";
      return false;
    }
    regions = std::move(parts);
    return true;
  };
}

// Matches the exact lower-case words. RelayRole::All has no word of its own: it is the default in
// RelayConfig, and an operator gets it by leaving --role out. A new role needs a branch here, its
// word in the message below and a mention in the help of --role.
OptionReader RoleName(RelayRole& role) {
  return [&role](std::string_view text, std::string& mustBe) {
    if (text == "name") {
      role = RelayRole::Name;
    } else if (text == "master") {
      role = RelayRole::Master;
    } else if (text == "game") {
      role = RelayRole::Game;
    } else {
      mustBe = "name, master or game";
      return false;
    }
    return true;
  };
}

}  // namespace

// Stops the build if the largest message the command line allows could be cut into more fragments
// than the datagram check takes, with one kept in reserve. The division rounds up: 10 bytes at 4
// to a fragment would be (10 + 3) / 4 = 3 fragments. Raising kMaxMessageLimit has to pass this
// test, or packets the options permit would be turned away on arrival.
static_assert((kMaxMessageLimit + kSmallestFragmentPayload - 1) / kSmallestFragmentPayload <= kMostFragments - 1);

size_t RelaySlotsPerRole(const RelayConfig& config) {
  // The default of 4000 connections gives 4032 slots. The cap is ENet's own limit of 4095 peers
  // for one host, past which creating the host fails. --max-peers ends at 4000, so values from the
  // command line stay below it; raising that bound by more than 63 would start to eat into the 32
  // spare slots.
  return std::min<size_t>(static_cast<size_t>(config.maxPeersPerRole) + 32, ENET_PROTOCOL_MAXIMUM_PEER_ID);
}

// The figures are ceilings with each slot filled to its limit, not what a running relay uses. They
// cover three ports whatever config.role says, so a process that runs one role is told the total
// for all of them.
std::string ReceiveMemoryText(const RelayConfig& config) {
  const size_t slots = RelaySlotsPerRole(config);
  // ENet's own records are counted along with the data: one ENetPeer and one ENetChannel for each
  // slot. Opening the hosts with more channels would mean multiplying the last term by their
  // number.
  const size_t perConnection = orv::transport::MaxWaitingBytes(config.maxMessageBytes) + config.maxMessageBytes +
                               sizeof(ENetPeer) + sizeof(ENetChannel);
  // The leading 3.0 turns each product into floating point from the start, so large limits cannot
  // overflow an integer on the way. The factor 2 stands for the receive and the send buffer of
  // each port: at the default 16384 KiB they add 3 * 2 * 16 = 96 MiB to the total.
  const double totalMiB = (3.0 * slots * perConnection + 3.0 * 2 * 1024.0 * config.socketBufferKiB) / (1024.0 * 1024.0);
  // Outgoing data is kept apart from the received total because it has its own limit,
  // --max-queued-kib. With the defaults this is 3 * 4032 * 1024 / 1024 = 12096 MiB, reached only
  // if no connection on any port reads what it is sent.
  const double queuedMiB = 3.0 * slots * static_cast<double>(config.maxQueuedKiB) / 1024.0;
  char text[512];
  std::snprintf(text, sizeof text,
                "Received data held at most, for the limits above: %zu bytes per connection,\n"
                "%.0f MiB for %zu connection slots on each of the three ports with their socket buffers.\n"
                "Data waiting to be sent held at most: %zu KiB per connection, %.0f MiB in all.\n",
                perConnection, totalMiB, slots, config.maxQueuedKiB, queuedMiB);
  // The return copies the text into a std::string, so nothing refers to the local array
  // afterwards. snprintf keeps within its 512 bytes and would cut a longer text short, so added
  // lines need a larger array.
  return text;
}

int CensusRoomLimit(const RelayConfig& config) {
  // A 0 means the option was not given, as --census-rooms itself takes 1 or more. The default of
  // 2000 rooms then gives 4000. Doubling here and not in a reader makes the order of the two
  // options irrelevant. The largest --max-rooms, 1000000, gives 2000000, which fits an int and
  // equals the upper bound of --census-rooms.
  return config.censusRooms != 0 ? config.censusRooms : 2 * config.maxRooms;
}

// An option that is left out keeps the default set in RelayConfig. The defaults and ranges named
// in the help are mostly plain text, not taken from the fields or the readers, so changing one
// means changing it in both places. --public-game-port and --census-rooms start at 1 although
// their fields default to 0: there 0 means "not given", and it cannot be typed.
OptionTable RelayOptionTable(RelayConfig& config) {
  OptionTable table("orvessa-relay",
                    "Relay server for Orvessa's online matches: name server, master and game server in\n"
                    "one process, or one of them with --role. On SIGTERM it drains: it takes no new\n"
                    "rooms, lets the rooms in play finish (at most --drain-seconds) and exits; a\n"
                    "second SIGTERM, or SIGINT, stops it at once.");
  // The whole list is one expression in which each call is made on the result of the one before,
  // so a new option goes between two others and the semicolon stays after the epilogue. Value
  // takes an option with an argument and a reader for it; Flag takes one without and is handed its
  // bool directly. Fields that are not int get a reader of their own type, as in <uint16_t>, or
  // bounds of that type, as in size_t{1}, because bare literals are int. Only the --metrics-bind
  // reader is given two fields, the switch and the address.
  table.Value("--role", "ROLE",
              "run only the name server, the master or a game server (name, master,\n"
              "game); without it one process runs all three",
              RoleName(config.role))
      .Value("--master", "HOST:PORT",
             "with --role name: the master's address given to clients;\n"
             "with --role game: the master this game server reports to",
             OptionNonEmptyText(config.masterAddress))
      .Value("--key-file", "PATH",
             "file whose first line is the key the master and its game servers\n"
             "share (at least 16 bytes); without it the key is read from\n"
             "ORVESSA_RELAY_KEY, and a process running every role makes one up",
             OptionNonEmptyText(config.keyFile))
      .Value("--bind", "HOST", "listen on this address only (default: every interface)",
              OptionText(config.bindHost))
      .Value("--public-host", "HOST",
             "address clients are sent to for this process's master or game\n"
             "server; set it to this machine's reachable name or address\n"
             "(default 127.0.0.1)",
             OptionNonEmptyText(config.publicHost))
      .Value("--public-game-port", "N",
             "port clients are sent to for the game server, when a port forward\n"
             "makes it differ from --game-port (default: the game port)",
             OptionNumber<uint16_t>(config.publicGamePort, 1, 65535))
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
      .Value("--max-message", "BYTES", "largest message accepted (default 4096, 64..16384);\n"
             "events are forwarded only up to 4096 bytes, what the game takes;\n"
             "ENet drops larger packets before reassembling them, and each\n"
             "connection may hold 8 such messages of received data",
             OptionNumber<size_t>(config.maxMessageBytes, 64, kMaxMessageLimit))
      .Value("--max-queued-kib", "KIB",
             "data held for one connection that does not read what it is sent\n"
             "(default 1024, 64..65536): past it the connection is dropped",
             OptionNumber<size_t>(config.maxQueuedKiB, 64, 65536))
      .Value("--events-per-second", "N", "events a player may raise per second (default 120)",
             OptionNumber(config.eventsPerSecond, 1, 100000))
      .Value("--event-burst", "N", "events a player may raise at once (default 240)",
             OptionNumber(config.eventBurst, 1, 100000))
      .Value("--max-peers", "N", "connections per role (default 4000, at most 4000)",
             OptionNumber(config.maxPeersPerRole, 1, 4000))
      .Value("--max-rooms", "N", "rooms at once (default 2000)",
             OptionNumber(config.maxRooms, 1, 1000000))
      .Value("--census-rooms", "N",
             "master: rooms one game server's room census may name (default\n"
             "twice --max-rooms: the master places at most that many, and as\n"
             "many again may outlive a restart of the master); a game server\n"
             "whose census needs more pages is closed",
             OptionNumber(config.censusRooms, 1, 2000000))
      .Value("--reservation-seconds", "N",
             "how long the master's reservation ticket lets its player into its\n"
             "room on the game server (default 15)",
             OptionNumber(config.reservationSeconds, 1, 86400))
      .Value("--transit-seconds", "N",
             "how long the master holds a ticket's place for its player, from\n"
             "the ticket or from the player leaving the master, whichever is\n"
             "later, and never past the ticket's end (default 3: a game leaves\n"
             "the master with its ticket and is in its room within 3 round\n"
             "trips: 5 ms on loopback, 0.9 s over a 300 ms round trip, 1.4 s\n"
             "at the median when a tenth of its datagrams are lost too); a used\n"
             "ticket frees its place at once, and a room dropped before its\n"
             "late creator arrived is taken back",
             OptionNumber(config.transitSeconds, 1, 86400))
      .Value("--reservations-per-address", "N",
             "places the master holds at once for the connections of one\n"
             "address (default 8: the players behind one router on their way\n"
             "to a game server at the same moment); further joins and creates\n"
             "are answered server full",
             OptionNumber(config.reservationsPerAddress, 1, 1000000))
      .Value("--joins-per-connection", "N",
             "places one master connection is given by joining rooms (default\n"
             "1: a game joins once and leaves with its ticket); a place given\n"
             "by a join frees the one the connection held",
             OptionNumber(config.joinsPerConnection, 1, 1000000))
      .Value("--idle-seconds", "N", "time a connection may stay outside a room (default 60)",
             OptionNumber(config.idleSeconds, 1, 86400))
      .Value("--connections-per-address", "N",
             "connections one address may hold on each port (default 64: the\n"
             "two players of each of the 32 rooms it may open); its further\n"
             "connects are dropped before a handshake",
             OptionNumber(config.pendingConnects.heldPerAddress, size_t{1}, size_t{1000000}))
      .Value("--authenticate-seconds", "N",
             "time a connection has to authenticate (default 5; a game does it\n"
             "at once); then it is closed (reason 4)",
             OptionNumber(config.authenticateSeconds, 1, 3600))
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
             "new rooms are refused (server full) once the relay's load with\n"
             "the new room would reach this share of the time (working, or\n"
             "waiting for a core another process holds) or, under a control\n"
             "group's CPU limit, of that limit (rooms taken but not yet playing\n"
             "count at what a playing room costs), so open rooms keep their\n"
             "latency\n"
             "(default 55; 0 takes no new rooms, to drain a server; 100 takes\n"
             "every room)",
             OptionNumber(config.admission.maxBusyPercent, 0, 100))
      .Value("--max-wait-ms", "MS",
             "new rooms are also refused (server full) while the datagrams of\n"
             "the last half second waited this long or longer at the 99th\n"
             "percentile before the relay read them: the latency the open\n"
             "rooms feel when it falls behind (default 3; 0: no such limit)",
             Milliseconds(config.admission.maxWaitUs))
      .Value("--new-rooms-per-second", "N",
             "rooms opened per second at most, so that load is measured\n"
             "before more rooms come (default 100); shared evenly between the\n"
             "addresses asking, with a share kept for one more",
             OptionNumber(config.newRoomsPerSecond, 1, 1000000))
      .Value("--pending-per-address", "N",
             "connects from one address that may await their handshake at once\n"
             "(default 8: the games of a household or small office behind one\n"
             "NAT address, connecting at the same moment); past them the\n"
             "address's oldest gives way to its newest, so that connects forged\n"
             "in its name, which never complete, cannot keep its own out",
             OptionNumber(config.pendingConnects.perAddress, size_t{1}, size_t{4096}))
      .Value("--pending-ms", "MS",
             "time a connect may await its handshake before it is dropped\n"
             "(default 5000: as long as the game keeps resending its connect;\n"
             "ENet resends a lost connect or answer after 0.5, 1.5 and 3.5 s)",
             OptionNumber<int64_t>(config.pendingConnects.timeoutMs, 100, 60000))
      .Value("--commands-per-second", "N",
             "ENet commands one connection may send a second, counted before\n"
             "ENet reads them; a connection over it is closed (default 1200:\n"
             "twenty a frame, about ten times a player's; five seconds of it at\n"
             "once, as a game back from a stall acknowledges every resent event).\n"
             "A datagram of more than 32 commands, more than ENet ever packs\n"
             "into one, closes its sender too",
             OptionNumber<uint32_t>(config.peerCommands.perSecond, 32, 1000000))
      .Value("--socket-buffer-kib", "KIB",
             "receive and send buffer asked for on each port (default 16384,\n"
             "64..1048576): a burst that does not fit is dropped by the system;\n"
             "Linux grants at most net.core.rmem_max and wmem_max unless the relay\n"
             "has CAP_NET_ADMIN, and the relay logs what it got",
             OptionNumber(config.socketBufferKiB, 64, 1048576))
      .Value("--ack-hold-ms", "MS",
             "how long a game port's acknowledgements may wait to ride along\n"
             "with the next datagram to the same player instead of going alone\n"
             "(default 16, a frame of the room mate's events; 0..100, 0 sends\n"
             "each at once): fewer datagrams, no event waits longer, and a\n"
             "lost event is resent that much later",
             OptionNumber(config.acknowledgementHoldMs, 0, 100))
      .Value("--drain-seconds", "N",
             "after SIGTERM, how long the rooms in play may go on before the\n"
             "relay exits (default 240: a whole match and its meeting)",
             OptionNumber(config.drainSeconds, 0, 86400))
      .Value("--metrics-bind", "ADDRESS:PORT",
             "serve Prometheus metrics at /metrics, liveness at /healthz and\n"
             "readiness at /readyz over HTTP on this address, for the\n"
             "operator's network only (default: off)",
             OptionMetricsBind(config.serveMetrics, config.metricsBind))
      .Value("--log-format", "FORMAT",
             "plain (default) or json: one JSON object a line with its time,\n"
             "level, event name and fields",
             OptionLogFormat(config.logFormat))
      .Flag("--quiet", "log only errors, start and stop", config.quiet)
      .Flag("--log-load",
            "log every half-second load window: the busy share and its parts,\n"
            "the share of a control group's CPU limit used and the time held\n"
            "back by it, and the datagrams' wait",
            config.logLoad)
      .Epilogue(
          "A game server reports its address, load and room count to the master every\n"
          "second; the master places each new room on the least-loaded game server below\n"
          "--max-busy and --max-wait-ms, counting the rooms it placed there since, and\n"
          "stops using one it has not heard from for 5 seconds. Players get a signed\n"
          "ticket from the master that the game server checks. A game server tells its\n"
          "master nothing until the master proves it holds the key (the HMAC of a challenge\n"
          "the game server sent); without a proof within 5 seconds it closes the link,\n"
          "logs it (then at most once a minute) and connects again a second later.\n");
  // The table goes back by value, but its readers still refer to the config passed in. Parsing
  // therefore fills that very object: a copy of config taken before parsing keeps the defaults,
  // and a config local to a helper that returns the table would leave the readers dangling.
  return table;
}

}  // namespace orv::relay_server
