// The master's matchmaking: which game servers are alive and how loaded, and the rooms
// players find by name ("Room0", "Room1", ...), each placed on one game server under a name
// nobody can guess. Pure bookkeeping without I/O; the caller passes the time.
//
// A room's places are counted from what its game server last said (players in the room,
// whether it is closed) plus the places held for tickets the master issued that have not
// been used. A room the game server has not heard of yet ends when no place is held in it;
// one it runs ends when it says so, or when the server goes quiet.
//
// A place is held for a player on its way to the game server, and no longer: a game leaves
// the master as soon as it has its ticket, so a place is held for the transit time from
// the ticket, or from the moment its holder left the master when that came later, and never
// past the ticket's end. A master connection holds one place at a time in rooms it joins
// (the game asks for one place and leaves with it): a place given by a join frees the one
// the connection held before; the rooms a connection opens are capped by the caller. A
// place freed this way leaves its ticket valid on the game server, which judges its own
// rooms: the holder still gets in if the room has room for it when it arrives. A room
// dropped because nobody arrived while its places were held is taken back, under its name
// if that is still free, when its first player arrives after all before its tickets run
// out: a player slower than the hold is late, not lost.
//
// A server's load is judged as the server itself judges it (TakesNewRooms), with the rooms
// its last report could not know of added to those it projected: the rooms placed there
// whose players it had not seen arrive when it reported.
#pragma once

#include <algorithm>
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

// Who a place is given to: the master connection that asked, and its address. A place
// given to no connection (0) is held for its ticket's whole time.
struct PlaceHolder {
  uint64_t connection = 0;
  std::string address;
};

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
  // reached a limit; a ticket is good for ticketMs after it was issued, and its place is
  // held for transitMs (at most ticketMs) from the ticket or from its holder leaving.
  RoomPlacement(int maxRooms, const AdmissionLimits& limits, int64_t quietMs, int64_t ticketMs, int64_t transitMs)
      : maxRooms_(maxRooms),
        limits_(limits),
        quietMs_(quietMs),
        ticketMs_(ticketMs),
        transitMs_(std::min(transitMs, ticketMs)) {}
  // Places held for the ticket's whole time.
  RoomPlacement(int maxRooms, const AdmissionLimits& limits, int64_t quietMs, int64_t ticketMs)
      : RoomPlacement(maxRooms, limits, quietMs, ticketMs, ticketMs) {}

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
  // server that takes new rooms; player is the id its ticket will carry, holder who asked
  // (its address owns the room, for RoomsOwnedBy).
  PlacedRoom Create(const std::string& name, int maxPlayers, const std::string& player, int64_t nowMs,
                    const PlaceHolder& holder = {});
  // A player asks to join the room called name.
  PlacedRoom Join(const std::string& name, const std::string& player, int64_t nowMs, const PlaceHolder& holder = {});
  // The holder's master connection closed: its place (the one its join gave it, or else
  // its first room) is held for the transit from now.
  void Left(uint64_t connection, int64_t nowMs);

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
  // Places held for the connections of address, but for the one connection's own (which a
  // join of it would free; 0 for none).
  size_t PlacesHeldFrom(const std::string& address, uint64_t connection) const;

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
  struct Ticket {
    int64_t expiresAt = 0;  // when the game server stops taking it
    int64_t heldUntil = 0;
    PlaceHolder holder;
  };
  struct Room {
    std::string serverId;
    std::string room;
    int maxPlayers = 2;
    int players = 0;
    bool closed = false;
    std::string owner;
    std::map<std::string, Ticket> tickets;  // player id -> its unused ticket, while its place is held
    bool arrived = false;
    int arrivedAtReport = 0;  // the server's report count when the first player arrived
    int64_t ticketsEnd = 0;   // when the last ticket issued for it runs out

    int Taken() const { return players + static_cast<int>(tickets.size()); }
  };

  // A connection's one held place.
  struct HeldPlace {
    std::string name;
    std::string player;
  };
  // A room dropped before anybody arrived, kept until its last ticket runs out.
  struct LapsedRoom {
    std::string name;
    std::string serverId;
    int maxPlayers = 2;
    std::string owner;
    int64_t ticketsEnd = 0;
  };

  static LoadReport JudgedLoad(const Server& server);
  Server* LeastLoaded();
  void Remove(const std::string& name);
  // Gives player a place in the room called name, and with freesHeldPlace frees the place
  // its holder held before.
  void Hold(const std::string& name, Room& room, const std::string& player, const PlaceHolder& holder, int64_t nowMs,
            bool freesHeldPlace);
  void DropTicket(const std::string& name, Room& room, std::map<std::string, Ticket>::iterator ticket);
  void DropLapsedTickets(const std::string& name, Room& room, int64_t nowMs);
  // A notice of a dropped room's first arrival: the room is placed again if it may be.
  void TakeBack(const to_master::RoomNotice& notice);

  int maxRooms_;
  AdmissionLimits limits_;
  int64_t quietMs_;
  int64_t ticketMs_;
  int64_t transitMs_;
  std::map<std::string, Server> servers_;
  std::unordered_map<std::string, Room> byName_;
  std::unordered_map<std::string, std::string> nameOfRoom_;  // game-server room -> name
  // Rooms per owner; an owner with none has no entry, so this never outgrows the rooms.
  std::unordered_map<std::string, size_t> owned_;
  // The place each master connection holds, and the places held per address; entries
  // with none are dropped, so these never outgrow the tickets.
  std::unordered_map<uint64_t, HeldPlace> placeOf_;
  std::unordered_map<std::string, size_t> heldFrom_;
  std::unordered_map<std::string, LapsedRoom> lapsed_;  // game-server room -> it
};

}  // namespace orv::relay_server
