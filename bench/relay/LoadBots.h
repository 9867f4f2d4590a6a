// The load generator of relay_load_bench: bots in rooms of two, each sending 60 match
// events a second to its opponent through a relay (or to an echo server, which sends them
// back), all served from one thread of the benchmark's own process.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/relay/MatchEventBytes.h"
#include "net/transport/EnetHost.h"
#include "net/wire/WireCodec.h"

inline constexpr int kEventsPerSecond = 60;

// Where the bots go: to echo servers, each room on the port of its turn, or to a relay's
// master, which places every room and hands its players the game server's address and a
// ticket, as it does for a game.
struct BotTarget {
  std::vector<uint16_t> echoPorts;
  uint16_t masterPort = 0;
};

struct StepResult {
  int64_t sent = 0, received = 0, outOfOrder = 0, disconnects = 0;
  // Events the relay answered instead of forwarding (over a player's event rate, as a
  // relay that has fallen behind reads a backlog at once).
  int64_t refusedEvents = 0;
  // Rooms turned away as server full, by the master or by the game server it chose, and
  // among them those refused for the rate of new rooms rather than for load.
  int64_t refusedByMaster = 0, refusedByGame = 0, refusedForRate = 0;
  // Events received while measured, by the port of the server that carried them.
  std::map<uint16_t, int64_t> receivedByPort;
  long long bufferDrops = 0;
  uint32_t p50 = 0, p99 = 0, max = 0;
  bool ready = false;
  std::string failure;  // why the bots could not all be seated, when they could not

  int64_t Refused() const { return refusedByMaster + refusedByGame; }
};

class LoadBots {
 public:
  // Rooms are named from firstRoom on, so that the bots of several processes share a master.
  LoadBots(int rooms, const BotTarget& target, int firstRoom = 0);

  // Seats the rooms, starting them at roomsPerSecond (0: all at once); seated bots play
  // meanwhile, so that the relay sees the load of the rooms it took before it decides on
  // the next. False when some room was neither seated nor refused as server full within
  // timeoutSec, or the relay answered something else.
  bool Enter(int timeoutSec, double roomsPerSecond);
  // Sends and receives for durationUs; counts and latencies only while measuring.
  void Run(int64_t durationUs, bool measuring);
  // Lets the last events arrive.
  void Drain(int64_t durationUs);
  StepResult Result();
  // Every latency measured, in microseconds, sorted once Result() was called.
  const std::vector<uint32_t>& Latencies() const { return latencies_; }

 private:
  // How far a player is on its way into its room.
  struct Player {
    ENetPeer* master = nullptr;  // while it asks the master for its place
    ENetPeer* peer = nullptr;    // the game server or the echo server
    size_t host = 0;             // the socket of peer
    bool masterAuthenticated = false;
    bool askedMaster = false;
    bool hasPlace = false;  // the master's answer came: room, ticket and game server
    std::string room;
    std::string ticket;
    uint16_t gamePort = 0;
    bool authenticated = false;
    bool entrySent = false;
    bool entered = false;
    int64_t nextSendUs = 0;
    int32_t sent = 0;
    int32_t expected = 0;  // next sequence number due from the opponent (or the echo)
    int64_t received = 0;
    int64_t outOfOrder = 0;
  };
  struct Room {
    // The room's own socket for its players' connections to the master, closed once
    // both have their place.
    std::unique_ptr<orv::transport::EnetHost> masterSocket;
    bool createdAtMaster = false;
    bool createdAtGame = false;
    bool refused = false;
  };

  void Loop(int64_t durationUs, bool entering);
  void StartRoom(size_t room, int64_t now);
  // The name the room's players ask the master for.
  std::string LobbyName(size_t room) const;
  ENetPeer* Connect(ENetHost* host, size_t player, uint16_t port);
  void Send(size_t index, int64_t now);
  void Pump();
  void Service(ENetHost* host);
  void CloseMasterSocket(size_t room);
  void Handle(const ENetEvent& event);
  void OnMasterAnswer(size_t index, const orv::wire::Message& m);
  void OnGameAnswer(size_t index, const orv::wire::Message& m);
  // Sends what the room's players can send next on their way in.
  void Advance(size_t room);
  void Fail(const std::string& why);
  void Refuse(size_t room, const orv::wire::Message& answer, bool byMaster);
  void Seat(Player& p);
  void OnMatchEvent(Player& p, const MatchEventNumbers& event);

  BotTarget target_;
  int firstRoom_;
  std::vector<std::unique_ptr<orv::transport::EnetHost>> hosts_;
  int64_t hostOpenedUs_ = 0;
  size_t playersOnHost_ = 0;  // on the newest host
  std::vector<Player> players_;  // a room's creator at 2 * room, its joiner after it
  std::vector<Room> rooms_;
  size_t settled_ = 0;  // players seated, or of a refused room
  size_t roomsStarted_ = 0;
  std::vector<size_t> roomsAtMaster_;  // those with a master socket
  std::vector<size_t> roomsPlaced_;    // those whose master socket is to be closed
  bool failed_ = false;
  std::string failure_;
  bool measuring_ = false;
  int64_t sentMeasured_ = 0;
  int64_t disconnects_ = 0;
  StepResult refusals_;
  std::vector<uint32_t> latencies_;
  MatchEventRequest event_;
  orv::wire::MessageView view_;  // of the packet being handled; reused, as it is large
};
