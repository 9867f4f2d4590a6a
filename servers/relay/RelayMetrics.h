// What the relay counts for its operator, registered in one MetricsRegistry and served by
// the operations endpoint on its own threads. The relay's loop is the only writer: it bumps
// lock-free counters where things happen and publishes gauges it already keeps, so a
// scrape never takes a lock the loop waits for. Every label value comes from a fixed list
// here; nothing a peer sends ever becomes one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "servers/relay/master/RoomPlacement.h"

class MetricCounter;
class MetricGauge;
class MetricsRegistry;

namespace orv::relay_server {

// Why a connection ended: a client's own end, or the relay's reason for closing it.
enum class ConnectionEnd {
  Left,
  TimedOut,
  ProtocolError,
  Flooding,
  Idle,
  NotReading,
  ConnectionLimit,
  Unauthorised,
  Shutdown,
  Other,
};
inline constexpr int kConnectionEnds = 10;

// Why a raised event was not forwarded.
enum class EventRefusal { NotInRoom, RateLimited, InvalidCode, TooLarge };
inline constexpr int kEventRefusals = 4;

// The limit that turned a new room away, on the master or on the game server.
enum class RoomRefusal {
  Busy,
  Wait,
  NewRoomRate,
  RoomsPerConnection,
  RoomsPerAddress,
  NoGameServer,
  RoomLimit,
  Draining,
  // A join past its connection's share, or a place past its address's.
  JoinsPerConnection,
  PlacesPerAddress,
};
inline constexpr int kRoomRefusals = 10;

// The refusal a load limit makes.
inline RoomRefusal RefusalOf(RoomLimit limit) { return limit == RoomLimit::Wait ? RoomRefusal::Wait : RoomRefusal::Busy; }

// The label values, as the metrics and the JSON log lines give them.
const char* ConnectionEndName(ConnectionEnd end);
const char* RoomRefusalName(RoomRefusal limit);

// The checks of arriving datagrams that refused one, per port.
enum class DatagramRefusal { Malformed, PendingLimit, PendingTimeout, AnswerWithheld, NoCookie, ConnectionsPerAddress };
inline constexpr int kDatagramRefusals = 6;

// Rooms as the loop counts them, published after each round.
struct RoomFigures {
  size_t waiting = 0;  // on the game server: not all players arrived
  size_t playing = 0;  // on the game server: all players arrived
  size_t placed = 0;   // on the master: rooms it placed that still exist
};

class RelayMetrics {
 public:
  static constexpr int kPorts = 3;  // name, master, game, in the loop's order

  // Registers every figure. role is the --role the process runs ("all", "name", ...).
  RelayMetrics(MetricsRegistry& registry, const std::string& role);
  RelayMetrics(const RelayMetrics&) = delete;
  RelayMetrics& operator=(const RelayMetrics&) = delete;

  void ConnectionOpened(int port);
  void ConnectionEnded(int port, ConnectionEnd end);
  void Connections(int port, int open);
  void EventForwarded();
  void EventRefused(EventRefusal why);
  void RoomOpened(int port);
  void RoomStarted();
  void RoomRefused(RoomRefusal limit);
  void DatagramsDropped(int port, uint64_t count);
  void DatagramsRefused(int port, DatagramRefusal why, uint64_t count);
  void Rooms(const RoomFigures& rooms);
  void GameServers(const GameServerTally& servers);
  // A game server's room census ended: whole, or broken off by a page out of order.
  void RoomCensus(bool complete);
  // Rooms removed because a whole census of their game server no longer named them.
  void RoomsLost(size_t count);
  // After each load window: the busy share, the datagrams' wait at the 99th percentile and
  // what a playing room costs.
  void LoadWindow(double busyFraction, int64_t waitP99Us, double roomCost);
  void Draining(bool draining);

 private:
  MetricCounter* opened_[kPorts];
  MetricCounter* ended_[kPorts][kConnectionEnds];
  MetricGauge* open_[kPorts];
  MetricCounter* forwarded_;
  MetricCounter* eventsRefused_[kEventRefusals];
  MetricCounter* roomsOpened_[kPorts];
  MetricCounter* roomsStarted_;
  MetricCounter* roomsRefused_[kRoomRefusals];
  MetricCounter* dropped_[kPorts];
  MetricCounter* datagramsRefused_[kPorts][kDatagramRefusals];
  MetricGauge* waiting_;
  MetricGauge* playing_;
  MetricGauge* placed_;
  MetricGauge* serversTaking_;
  MetricGauge* serversFull_;
  MetricGauge* serverRooms_;
  MetricGauge* serverPlayers_;
  MetricGauge* leastLoaded_;
  MetricGauge* busiest_;
  MetricCounter* censusesComplete_;
  MetricCounter* censusesBroken_;
  MetricCounter* roomsLost_;
  MetricGauge* busy_;
  MetricGauge* waitP99_;
  MetricGauge* roomCost_;
  MetricGauge* draining_;
};

// Whether the relay takes new work, for /readyz: written by the loop, read by the
// endpoint's threads.
class RelayReadiness {
 public:
  // A loop that has not come round for this long is stuck.
  static constexpr int64_t kStuckAfterMs = 5000;

  // masterRole: the process places rooms, so it is ready only with a live game server.
  explicit RelayReadiness(bool masterRole) : masterRole_(masterRole) {}

  void Round(int64_t nowMs) { lastRoundMs_.store(nowMs, std::memory_order_relaxed); }
  void Draining() { draining_.store(true, std::memory_order_relaxed); }
  void LiveGameServers(size_t count) { liveGameServers_.store(count, std::memory_order_relaxed); }

  // False, with reason set, while draining, while a master sees no live game server, or
  // when the loop has not come round for kStuckAfterMs.
  bool Ready(int64_t nowMs, std::string& reason) const;

 private:
  bool masterRole_;
  std::atomic<int64_t> lastRoundMs_{0};
  std::atomic<bool> draining_{false};
  std::atomic<size_t> liveGameServers_{0};
};

}  // namespace orv::relay_server
