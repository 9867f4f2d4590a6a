// The master's matchmaking: which game servers are alive and how loaded, and the rooms
// players find by name ("Room0", "Room1", ...), each placed on one game server under a name
// nobody can guess. Pure bookkeeping without I/O; the caller passes the time.
//
// A room's places are counted from what its game server last said (players in the room,
// whether it is closed) plus the tickets the master issued for it that have neither been
// used nor run out. A room the game server has not heard of yet ends when all its tickets
// have run out; one it runs ends when it says so, or when the server goes quiet.
//
// A server's load is judged as the server itself judges it (TakesNewRooms), with the rooms
// its last report could not know of added to those it projected: the rooms placed there
// whose players it had not seen arrive when it reported.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "servers/relay/load/LoadMeter.h"
#include "servers/relay/master/RoomCensus.h"
#include "servers/relay/master/ServerMessages.h"

namespace orv::relay_server {

struct PlacedRoom {
  int16_t returnCode = 0;  // the protocol's return code; the fields below only on success
  std::string serverId;
  std::string address;
  std::string room;
  int maxPlayers = 2;
};

// A room a game server's census left out though its first player had arrived there.
struct LostRoom {
  std::string name;  // as players know it
  std::string room;  // on the game server
};

// What one page of a game server's room census did.
struct CensusOutcome {
  // The page did not follow the one before (nor began a census): the census it belongs to,
  // or the one it broke into, is dropped.
  bool outOfOrder = false;
  bool complete = false;
  std::vector<LostRoom> removed;  // by a complete census
};

// The live game servers together: how many take new rooms, what they carry, and the
// projected load of the least and the most loaded.
struct GameServerTally {
  size_t takingRooms = 0;
  size_t full = 0;
  int64_t rooms = 0;
  int64_t players = 0;
  double leastLoaded = 0;
  double busiest = 0;
};

class RoomPlacement {
 public:
  // A server that has not reported for quietMs is no longer used, nor one whose load
  // reached a limit; a ticket is good for ticketMs after it was issued.
  RoomPlacement(int maxRooms, const AdmissionLimits& limits, int64_t quietMs, int64_t ticketMs)
      : maxRooms_(maxRooms), limits_(limits), quietMs_(quietMs), ticketMs_(ticketMs) {}

  // A game server's report. True when the server was not known before.
  bool Report(const to_master::ServerReport& report, int64_t nowMs);
  // The server's connection to the master closed: it takes no more rooms and its rooms end.
  void Forget(const std::string& serverId);
  void Notice(const to_master::RoomNotice& notice);
  // A page of a game server's room census. Only a whole census, its pages in order, counts:
  // notices and census pages come in the order they were sent, so a room whose first player
  // had arrived when a census began and that the census does not name has ended, and is
  // removed. Rooms nobody arrived in yet are left to their tickets, and names the master
  // does not know are ignored.
  CensusOutcome Census(const to_master::RoomCensusPage& page);

  // A player asks to create the room called name: it is placed on the least-loaded live
  // server that takes new rooms; player is the id its ticket will carry, owner who asked
  // (an address), for RoomsOwnedBy.
  PlacedRoom Create(const std::string& name, int maxPlayers, const std::string& player, int64_t nowMs,
                    const std::string& owner = {});
  // A player asks to join the room called name.
  PlacedRoom Join(const std::string& name, const std::string& player, int64_t nowMs);

  // Drops servers that went quiet (their ids are returned) and rooms nobody arrived in.
  std::vector<std::string> Expire(int64_t nowMs);

  // The load serverId is judged by: its last report, with the rooms placed there since
  // that it could not know of. Idle for an unknown server.
  LoadReport LoadOf(const std::string& serverId) const;

  size_t LiveServers() const { return servers_.size(); }
  // The live servers as the master's operator sees them, from their last reports.
  GameServerTally Tally() const;
  size_t RoomCount() const { return byName_.size(); }
  bool Exists(const std::string& name) const { return byName_.count(name) != 0; }
  // Rooms that exist made for owner.
  size_t RoomsOwnedBy(const std::string& owner) const;

 private:
  // A census whose pages are still coming.
  struct OpenCensus {
    bool open = false;
    int32_t number = 0;
    int nextPage = 0;
    int pages = 0;
    // Rooms of the server that had a player arrive when the census began, until a page
    // names them.
    std::unordered_set<std::string> unnamed;
  };
  struct Server {
    to_master::ServerReport report;
    OpenCensus census;
    int64_t lastHeard = 0;
    int placed = 0;  // rooms of byName_ on this server
    // Rooms placed here nobody has arrived in yet, and rooms first arrived in since the
    // last report: both are missing from the report's projection.
    int awaited = 0;
    int arrivedSinceReport = 0;
    int reports = 0;
  };
  struct Room {
    std::string serverId;
    std::string room;
    int maxPlayers = 2;
    int players = 0;
    bool closed = false;
    std::string owner;
    std::map<std::string, int64_t> tickets;  // player id -> when its ticket runs out
    bool arrived = false;
    int arrivedAtReport = 0;  // the server's report count when the first player arrived

    int Taken() const { return players + static_cast<int>(tickets.size()); }
  };

  static LoadReport JudgedLoad(const Server& server);
  Server* LeastLoaded();
  void Remove(const std::string& name);

  int maxRooms_;
  AdmissionLimits limits_;
  int64_t quietMs_;
  int64_t ticketMs_;
  std::map<std::string, Server> servers_;
  std::unordered_map<std::string, Room> byName_;
  std::unordered_map<std::string, std::string> nameOfRoom_;  // game-server room -> name
  // Rooms per owner; an owner with none has no entry, so this never outgrows the rooms.
  std::unordered_map<std::string, size_t> owned_;
};

}  // namespace orv::relay_server
