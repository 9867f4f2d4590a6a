/*
 * Registers the relay's counters and gauges once, at construction, and keeps pointers to them, so
 * that recording something later is an array lookup and one call. Enum values and port numbers
 * serve directly as indexes into the name tables and the pointer arrays, so their orders have to
 * agree. Counters are added to as things happen, while gauges are overwritten with the latest
 * figures. The readiness check at the end is separate from the registry: it judges three atomics
 * that the relay's loop stores and another thread may read.
 */
#include "servers/relay/RelayMetrics.h"

#include "servers/common/MetricsRegistry.h"

namespace orv::relay_server {

namespace {

// The index is the port number the recording methods take: 0 name, 1 master, 2 game.
constexpr const char* kPortNames[RelayMetrics::kPorts] = {"name", "master", "game"};
// Indexed by the value of ConnectionEnd, so the order must follow the enum. A new end needs its
// name at the same place and kConnectionEnds raised: a name too few leaves a null pointer in the
// table, and a name too many does not compile.
constexpr const char* kEndNames[kConnectionEnds] = {"left",    "timed_out",        "protocol_error",
                                                    "flooding", "idle",             "not_reading",
                                                    "connection_limit", "unauthorised", "shutdown",
                                                    "other"};
// In the order of EventRefusal.
constexpr const char* kEventRefusalNames[kEventRefusals] = {"not_in_room", "rate_limited", "invalid_code",
                                                            "too_large"};
// In the order of RoomRefusal; RoomRefusalName also gives these names to the JSON log lines.
constexpr const char* kRoomRefusalNames[kRoomRefusals] = {
    "busy",     "wait", "new_room_rate", "rooms_per_connection", "rooms_per_address", "no_game_server",
    "room_limit", "draining", "joins_per_connection", "places_per_address"};
// In the order of DatagramRefusal.
constexpr const char* kDatagramRefusalNames[kDatagramRefusals] = {"malformed", "pending_limit", "pending_timeout",
                                                                  "answer_withheld", "no_cookie",
                                                                  "connections_per_address"};

}  // namespace

// The index is not range-checked, so the argument must be one of the enum's named values.
const char* ConnectionEndName(ConnectionEnd end) { return kEndNames[static_cast<int>(end)]; }

const char* RoomRefusalName(RoomRefusal limit) { return kRoomRefusalNames[static_cast<int>(limit)]; }

// The pointers taken here are used for as long as this object records, so the registry and the
// metrics it hands out must outlive it.
RelayMetrics::RelayMetrics(MetricsRegistry& registry, const std::string& role) {
  registry.Gauge("orvessa_relay_info", "Always 1; the role label says which parts of the relay this process runs.",
                 {{"role", role}})
      .Set(1);
  for (int port = 0; port < kPorts; ++port) {
    const MetricLabels labels = {{"role", kPortNames[port]}};
    opened_[port] = &registry.Counter("orvessa_relay_connections_opened_total",
                                      "Connections accepted, by the role of the port.", labels);
    open_[port] = &registry.Gauge("orvessa_relay_connections", "Connections open, by the role of the port.", labels);
    // One counter per pair of port and cause, 3 times 10 in total, made up front so that
    // ConnectionEnded needs no lookup by label.
    for (int end = 0; end < kConnectionEnds; ++end) {
      ended_[port][end] = &registry.Counter(
          "orvessa_relay_connections_closed_total",
          "Connections ended, by the role of the port and the cause: the client's own (left, timed_out) or the "
          "relay's reason for closing it.",
          {{"role", kPortNames[port]}, {"cause", kEndNames[end]}});
    }
    dropped_[port] = &registry.Counter(
        "orvessa_relay_datagrams_dropped_total",
        "Datagrams the system dropped because the port's receive buffer was full, by the role of the port.", labels);
    for (int why = 0; why < kDatagramRefusals; ++why) {
      datagramsRefused_[port][why] = &registry.Counter(
          "orvessa_relay_datagrams_refused_total",
          "Datagrams the relay's checks refused before ENet read them, by the role of the port and the check.",
          {{"role", kPortNames[port]}, {"reason", kDatagramRefusalNames[why]}});
    }
  }
  // The name port opens no rooms. Its slot is null rather than left unset, because RoomOpened
  // tests it.
  roomsOpened_[0] = nullptr;
  for (int port = 1; port < kPorts; ++port) {
    roomsOpened_[port] = &registry.Counter(
        "orvessa_relay_rooms_opened_total",
        "New rooms: placed by the master, or made on the game server when its first player arrived.",
        {{"role", kPortNames[port]}});
  }
  roomsStarted_ = &registry.Counter("orvessa_relay_rooms_started_total",
                                    "Rooms on the game server whose players all arrived.");
  for (int limit = 0; limit < kRoomRefusals; ++limit) {
    roomsRefused_[limit] = &registry.Counter("orvessa_relay_room_refusals_total",
                                             "New rooms turned away (answered server full), by the limit that bit.",
                                             {{"limit", kRoomRefusalNames[limit]}});
  }
  forwarded_ = &registry.Counter("orvessa_relay_events_forwarded_total",
                                 "Events a player raised that the relay forwarded to its room mates.");
  for (int why = 0; why < kEventRefusals; ++why) {
    eventsRefused_[why] = &registry.Counter("orvessa_relay_events_refused_total",
                                            "Events a player raised that the relay did not forward, by reason.",
                                            {{"reason", kEventRefusalNames[why]}});
  }
  const char* roomsHelp = "Rooms now: on the game server waiting for players or playing, on the master placed.";
  // These three share one metric name and differ by their role and state labels, so a new state
  // belongs here with the same help text.
  waiting_ = &registry.Gauge("orvessa_relay_rooms", roomsHelp, {{"role", "game"}, {"state", "waiting"}});
  playing_ = &registry.Gauge("orvessa_relay_rooms", roomsHelp, {{"role", "game"}, {"state", "playing"}});
  placed_ = &registry.Gauge("orvessa_relay_rooms", roomsHelp, {{"role", "master"}, {"state", "placed"}});
  const char* serversHelp = "Live game servers the master places rooms on (taking_rooms) or not, at a limit (full).";
  serversTaking_ = &registry.Gauge("orvessa_relay_master_game_servers", serversHelp, {{"state", "taking_rooms"}});
  serversFull_ = &registry.Gauge("orvessa_relay_master_game_servers", serversHelp, {{"state", "full"}});
  serverRooms_ = &registry.Gauge("orvessa_relay_master_game_server_rooms",
                                 "Rooms the master's live game servers reported, together.");
  serverPlayers_ = &registry.Gauge("orvessa_relay_master_game_server_players",
                                   "Players the master's live game servers reported, together.");
  leastLoaded_ = &registry.Gauge("orvessa_relay_master_least_loaded_game_server_ratio",
                                 "Projected busy share of the live game server the next room goes to.");
  busiest_ = &registry.Gauge("orvessa_relay_master_busiest_game_server_ratio",
                             "Projected busy share of the busiest live game server.");
  const char* censusHelp = "Room censuses of the master's game servers: whole, or broken off by a page out of order.";
  censusesComplete_ = &registry.Counter("orvessa_relay_master_room_censuses_total", censusHelp,
                                        {{"outcome", "complete"}});
  censusesBroken_ = &registry.Counter("orvessa_relay_master_room_censuses_total", censusHelp,
                                      {{"outcome", "broken_off"}});
  roomsLost_ = &registry.Counter("orvessa_relay_master_rooms_lost_total",
                                 "Rooms the master removed because their game server's census no longer named them: "
                                 "their end notice was lost.");
  busy_ = &registry.Gauge("orvessa_relay_busy_ratio",
                          "Share of the last load window the relay's loop spent working (or, under a CPU limit, the "
                          "share of the limit used), 0 to 1.");
  waitP99_ = &registry.Gauge("orvessa_relay_datagram_wait_p99_seconds",
                             "How long arriving datagrams waited before a round read them, 99th percentile over the "
                             "last load window.");
  roomCost_ = &registry.Gauge("orvessa_relay_room_cost_ratio",
                              "The busy share one playing room costs, as the relay measures it.");
  draining_ = &registry.Gauge("orvessa_relay_draining",
                              "1 while the relay drains: it takes no new rooms and exits when its rooms have ended.");
}

void RelayMetrics::ConnectionOpened(int port) { opened_[port]->Add(); }

void RelayMetrics::ConnectionEnded(int port, ConnectionEnd end) { ended_[port][static_cast<int>(end)]->Add(); }

void RelayMetrics::Connections(int port, int open) { open_[port]->Set(open); }

void RelayMetrics::EventForwarded() { forwarded_->Add(); }

void RelayMetrics::EventRefused(EventRefusal why) { eventsRefused_[static_cast<int>(why)]->Add(); }

// Port 0 is accepted and does nothing, so a caller need not know which ports have rooms.
void RelayMetrics::RoomOpened(int port) {
  if (roomsOpened_[port] != nullptr) roomsOpened_[port]->Add();
}

void RelayMetrics::RoomStarted() { roomsStarted_->Add(); }

void RelayMetrics::RoomRefused(RoomRefusal limit) { roomsRefused_[static_cast<int>(limit)]->Add(); }

void RelayMetrics::DatagramsDropped(int port, uint64_t count) { dropped_[port]->Add(count); }

// LogDatagramRefusals passes all six counts as soon as one of them is non-zero, so zeros are
// normal here and are skipped.
void RelayMetrics::DatagramsRefused(int port, DatagramRefusal why, uint64_t count) {
  if (count != 0) datagramsRefused_[port][static_cast<int>(why)]->Add(count);
}

// Replaces the previous figures, so the caller must pass complete totals and not changes.
void RelayMetrics::Rooms(const RoomFigures& rooms) {
  waiting_->Set(static_cast<double>(rooms.waiting));
  playing_->Set(static_cast<double>(rooms.playing));
  placed_->Set(static_cast<double>(rooms.placed));
}

void RelayMetrics::RoomCensus(bool complete) { (complete ? censusesComplete_ : censusesBroken_)->Add(); }

void RelayMetrics::RoomsLost(size_t count) {
  if (count != 0) roomsLost_->Add(count);
}

// Also a full replacement: a field the caller leaves at its default overwrites the last figure.
void RelayMetrics::GameServers(const GameServerTally& servers) {
  serversTaking_->Set(static_cast<double>(servers.takingRooms));
  serversFull_->Set(static_cast<double>(servers.full));
  serverRooms_->Set(static_cast<double>(servers.rooms));
  serverPlayers_->Set(static_cast<double>(servers.players));
  leastLoaded_->Set(servers.leastLoaded);
  busiest_->Set(servers.busiest);
}

// The gauges hold these values until the next window closes.
void RelayMetrics::LoadWindow(double busyFraction, int64_t waitP99Us, double roomCost) {
  busy_->Set(busyFraction);
  // Microseconds to seconds, the unit in the metric's name: 2500 becomes 0.0025.
  waitP99_->Set(static_cast<double>(waitP99Us) / 1e6);
  roomCost_->Set(roomCost);
}

void RelayMetrics::Draining(bool draining) { draining_->Set(draining ? 1 : 0); }

// The first failing check supplies the reason, so draining hides the other two; on success reason
// is left as it was. Relaxed loads are enough because each value is judged alone and none
// announces other data. nowMs must come from the clock that Round is given, which in the relay is
// RelayServer::Now.
bool RelayReadiness::Ready(int64_t nowMs, std::string& reason) const {
  if (draining_.load(std::memory_order_relaxed)) {
    reason = "draining: no new rooms, the rooms in play are finishing";
    return false;
  }
  const int64_t lastRound = lastRoundMs_.load(std::memory_order_relaxed);
  // Zero means no round has been recorded yet; Open records the first one before Run starts. The
  // comparison is strict: a gap of exactly 5000 ms still passes, 5001 ms does not.
  if (lastRound == 0 || nowMs - lastRound > kStuckAfterMs) {
    reason = "the relay's loop has not come round for " + std::to_string(kStuckAfterMs / 1000) + " s";
    return false;
  }
  // The count starts at zero, so a process with the master role is not ready until LiveGameServers
  // has reported at least one. Other processes skip this check.
  if (masterRole_ && liveGameServers_.load(std::memory_order_relaxed) == 0) {
    reason = "the master sees no live game server";
    return false;
  }
  return true;
}

}  // namespace orv::relay_server
