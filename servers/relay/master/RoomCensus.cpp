/*
 * Cuts a game server's list of room names into pages, turns a page into a message and reads it
 * back. Each page repeats the server id, the census number and the page count, so the receiver can
 * tell whether pages belong together. ReadRoomCensus checks the shape of a single page; whether
 * pages follow each other is for RoomPlacement::Census to judge.
 */
#include "servers/relay/master/RoomCensus.h"

#include <algorithm>

#include "net/wire/TableParams.h"

namespace orv::relay_server::to_master {

using wire::Message;
using wire::MessageKind;
using wire::Table;
using wire::Value;
using wire::ValueType;

namespace {

bool Int32(const Table& params, uint8_t k, int& out) { return wire::NumberParam(params, k, ValueType::Int32, out); }

}  // namespace

std::vector<RoomCensusPage> CensusPages(const std::string& serverId, int32_t census,
                                        const std::vector<std::string>& rooms) {
  // CensusPagesFor gives 0 for no rooms; the minimum of 1 makes an empty census go out as one page
  // without names.
  const int pages = std::max(1, CensusPagesFor(static_cast<int>(rooms.size())));
  std::vector<RoomCensusPage> out(static_cast<size_t>(pages));
  for (int page = 0; page < pages; ++page) {
    RoomCensusPage& at = out[static_cast<size_t>(page)];
    at.serverId = serverId;
    at.census = census;
    at.page = page;
    at.pages = pages;
    const size_t first = static_cast<size_t>(page) * kCensusRoomsPerPage;
    // The last page may be short. If a page held 40 names, 85 rooms would fill pages with 0 to 39,
    // 40 to 79 and 80 to 84.
    const size_t end = std::min(rooms.size(), first + kCensusRoomsPerPage);
    at.rooms.assign(rooms.begin() + static_cast<std::ptrdiff_t>(first), rooms.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// Rounds up: no rooms need no page, exactly one page's worth needs one, and a single room more
// needs two. A negative count is treated as zero.
int CensusPagesFor(int maxRooms) { return (std::max(0, maxRooms) + kCensusRoomsPerPage - 1) / kCensusRoomsPerPage; }

Message RoomCensusMessage(const RoomCensusPage& page) {
  Message message;
  message.kind = MessageKind::Request;
  message.code = RoomCensusOperation;
  message.parameters[key::ServerId] = Value::String(page.serverId);
  message.parameters[key::Census] = Value::Int32(page.census);
  message.parameters[key::CensusPage] = Value::Int32(page.page);
  message.parameters[key::CensusPages] = Value::Int32(page.pages);
  Table names;
  // The index is a one-byte key, so a page must not hold more than 256 names, or later ones would
  // overwrite earlier ones.
  for (size_t i = 0; i < page.rooms.size(); ++i) names[static_cast<uint8_t>(i)] = Value::String(page.rooms[i]);
  message.parameters[key::CensusRooms] = Value::Hashtable(std::move(names));
  return message;
}

// Fills out as it goes, so after a refusal out may hold the page numbers or some of the names and
// must not be used.
const char* ReadRoomCensus(const Message& message, int maxPages, RoomCensusPage& out) {
  const Table& params = message.parameters;
  const std::string* id = wire::StringParam(params, key::ServerId);
  const auto rooms = params.find(key::CensusRooms);
  int census = 0;
  if (id == nullptr || rooms == params.end() ||
      rooms->second.Type() != ValueType::Hashtable || !Int32(params, key::Census, census) ||
      !Int32(params, key::CensusPage, out.page) || !Int32(params, key::CensusPages, out.pages)) {
    return "room census without its fields";
  }
  // The caller's limit bounds how long a census can run, whatever page count the message claims.
  if (out.pages < 1 || out.pages > maxPages) return "room census of more pages than its room limit needs";
  if (out.page < 0 || out.page >= out.pages) return "room census page outside its census";
  const Table& names = rooms->second.Entries();
  if (names.size() > static_cast<size_t>(kCensusRoomsPerPage)) return "room census page with too many names";
  out.serverId = *id;
  out.census = census;
  out.rooms.clear();
  out.rooms.reserve(names.size());
  // The table is ordered by key: keys 0, 1, ... with no gap are the only valid ones.
  for (const auto& [index, name] : names) {
    // The number of names read so far is the key expected next. Keys 0, 1, 3 fail at 3, because
    // two names have been read.
    if (index != out.rooms.size() || name.Type() != ValueType::String) return "room census page with a malformed name";
    out.rooms.push_back(name.Text());
  }
  return nullptr;
}

}  // namespace orv::relay_server::to_master
