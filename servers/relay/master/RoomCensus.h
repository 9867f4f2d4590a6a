// A game server's room census: the names of every room it has at one moment, sent to its
// master every few seconds in as many signed pages as they need, back to back on the
// reliable channel that carries its room notices. A room the master saw arrive there that
// a whole census leaves out ended before the census was taken, and its end notice was lost
// on the way: the master lets it go instead of sending players into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/master/ServerMessages.h"

namespace orv::relay_server::to_master {

namespace key {
inline constexpr uint8_t Census = 20;       // int32: this census's number, growing by one each time
inline constexpr uint8_t CensusPage = 21;   // int32: this page's index, from 0
inline constexpr uint8_t CensusPages = 22;  // int32: the census's pages, at least 1
inline constexpr uint8_t CensusRooms = 23;  // hashtable: 0, 1, ... -> room name (string)
}  // namespace key

// Every fifth report: the master stops using a game server it has not heard from for five
// seconds, so a room whose end notice was lost lives no longer than the rooms of a server
// that died; a census of the default 2000 rooms is then about 16 KB a second.
inline constexpr int kCensusEveryReports = 5;

// A page's bytes besides its names, with room to spare: the header, server id, census
// fields, sequence number, time and signature take about 140.
inline constexpr size_t kCensusPageOverheadBytes = 256;
// Room names per page: as many of the longest a room may have as fit in the relay's
// largest message, each with its key, type and length.
inline constexpr int kCensusRoomsPerPage = static_cast<int>(
    (orv::wire::relay::kMaxMessageBytes - kCensusPageOverheadBytes) / (orv::wire::relay::kMaxRoomNameBytes + 4));

struct RoomCensusPage {
  std::string serverId;
  int32_t census = 0;
  int page = 0;
  int pages = 1;
  std::vector<std::string> rooms;
};

// The pages of census number census of rooms, in order: at least one, so that a server
// with no room says so too.
std::vector<RoomCensusPage> CensusPages(const std::string& serverId, int32_t census,
                                        const std::vector<std::string>& rooms);
// The most pages a census of up to maxRooms rooms takes.
int CensusPagesFor(int maxRooms);

wire::Message RoomCensusMessage(const RoomCensusPage& page);
// Reads a census page of at most maxPages pages. Why it is malformed (a field missing or of
// the wrong type, a page out of its census, too many pages or names), or nullptr. The names
// themselves are the caller's to check.
const char* ReadRoomCensus(const wire::Message& message, int maxPages, RoomCensusPage& out);

}  // namespace orv::relay_server::to_master
