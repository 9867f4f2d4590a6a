// A game server's room census as it travels: split into pages that each fit the relay's
// largest message however long the names, read back whole, and refused when malformed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/wire/RelayProtocol.h"
#include "servers/relay/master/RoomCensus.h"

namespace to_master = orv::relay_server::to_master;
using orv::wire::Message;
using orv::wire::Table;
using orv::wire::Value;

namespace {

// Lists of names are cut into pages, signed, encoded, decoded and read, and the names read are
// joined and compared with the start. A second test spoils one field of a good page at a time and
// expects the reader's exact reason. The reader returns null for a page it accepts and takes the
// page limit from its caller, so the 300 names of the longest list must fit in these ten pages.
constexpr int kMaxPages = 10;

// A name of the longest a room may have, different for each i.
std::string LongestName(int i) {
  const std::string number = std::to_string(i);
  // The number comes first and the padding holds no digits, so 1 and 12 give 1xx... and 12x... and
  // cannot collide. The limit must not be shorter than the number, or the unsigned subtraction
  // wraps.
  return number + std::string(orv::wire::relay::kMaxRoomNameBytes - number.size(), 'x');
}

}  // namespace

TEST(RoomCensus, PagesOfTheLongestNamesFitAMessageAndReadBackWhole) {
  // The counts sit on the page edges: none, one, a page exactly full, one name over, and a long
  // list.
  for (const int rooms : {0, 1, to_master::kCensusRoomsPerPage, to_master::kCensusRoomsPerPage + 1, 300}) {
    SCOPED_TRACE(rooms);
    std::vector<std::string> names;
    for (int i = 0; i < rooms; ++i) names.push_back(LongestName(i));
    const auto pages = to_master::CensusPages("9f2c41d07be35a16", 42, names);
    // No rooms must still give one page, an empty one, hence the floor of 1.
    ASSERT_EQ(static_cast<int>(pages.size()), std::max(1, to_master::CensusPagesFor(rooms)));
    std::vector<std::string> read;
    for (size_t i = 0; i < pages.size(); ++i) {
      Message message = to_master::RoomCensusMessage(pages[i]);
      // Signing comes before encoding so that the bytes measured are those of the signed message.
      // The two numbers are the largest an int32 and an int64 hold.
      to_master::SignServerMessage(message, "a key of this test", 2147483647, 9223372036854775807LL);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(orv::wire::Encode(message, bytes));
      EXPECT_LE(bytes.size(), orv::wire::relay::kMaxMessageBytes) << "page " << i;
      Message decoded;
      ASSERT_EQ(orv::wire::Decode(bytes.data(), bytes.size(), decoded), orv::wire::DecodeError::None);
      to_master::RoomCensusPage page;
      ASSERT_EQ(to_master::ReadRoomCensus(decoded, kMaxPages, page), nullptr) << "page " << i;
      EXPECT_EQ(page.serverId, "9f2c41d07be35a16");
      EXPECT_EQ(page.census, 42);
      EXPECT_EQ(page.page, static_cast<int>(i));
      EXPECT_EQ(page.pages, static_cast<int>(pages.size()));
      read.insert(read.end(), page.rooms.begin(), page.rooms.end());
    }
    EXPECT_EQ(read, names);
  }
}

TEST(RoomCensus, AMalformedPageIsRefused) {
  struct Case {
    const char* name;
    std::function<void(Table&)> spoil;
    const char* refusal;
  };
  const auto names = [](int count) {
    Table table;
    // Keys are bytes counted from 0, so more than 256 names would wrap and overwrite the first
    // ones.
    for (int i = 0; i < count; ++i) table[static_cast<uint8_t>(i)] = Value::String("Room" + std::to_string(i));
    return Value::Hashtable(std::move(table));
  };
  const std::vector<Case> cases = {
      {"no census number", [](Table& t) { t.erase(to_master::key::Census); }, "room census without its fields"},
      {"page index as text", [](Table& t) { t[to_master::key::CensusPage] = Value::String("0"); },
       "room census without its fields"},
      {"names as a string", [](Table& t) { t[to_master::key::CensusRooms] = Value::String("Room0"); },
       "room census without its fields"},
      {"no page at all", [](Table& t) { t[to_master::key::CensusPages] = Value::Int32(0); },
       "room census of more pages than its room limit needs"},
      {"more pages than the limit needs",
       [](Table& t) { t[to_master::key::CensusPages] = Value::Int32(kMaxPages + 1); },
       "room census of more pages than its room limit needs"},
      {"a page past the last", [](Table& t) { t[to_master::key::CensusPage] = Value::Int32(3); },
       "room census page outside its census"},
      {"a negative page", [](Table& t) { t[to_master::key::CensusPage] = Value::Int32(-1); },
       "room census page outside its census"},
      {"a name too many",
       [&](Table& t) { t[to_master::key::CensusRooms] = names(to_master::kCensusRoomsPerPage + 1); },
       "room census page with too many names"},
      {"a gap in the names' keys",
       [&](Table& t) {
         Table gap = names(3).Entries();
         // Keys 0, 1 and 2 become 0 and 2, so the two names left no longer run on from 0 without a
         // break.
         gap.erase(1);
         t[to_master::key::CensusRooms] = Value::Hashtable(gap);
       },
       "room census page with a malformed name"},
      {"a name that is a number",
       [&](Table& t) {
         Table number = names(3).Entries();
         number[2] = Value::Int32(2);
         t[to_master::key::CensusRooms] = Value::Hashtable(number);
       },
       "room census page with a malformed name"},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, as spoiling changes it in place. With three pages the indexes
    // run from 0 to 2, which makes 3 the first one past the end.
    SCOPED_TRACE(c.name);
    Message message = to_master::RoomCensusMessage({.serverId = "a", .census = 1, .page = 0, .pages = 3,
                                                    .rooms = {"Room0", "Room1"}});
    to_master::RoomCensusPage page;
    // Accepting the page first shows that the later refusal comes from the spoiling alone.
    ASSERT_EQ(to_master::ReadRoomCensus(message, kMaxPages, page), nullptr) << "unspoilt";
    c.spoil(message.parameters);
    const char* refusal = to_master::ReadRoomCensus(message, kMaxPages, page);
    ASSERT_NE(refusal, nullptr);
    EXPECT_STREQ(refusal, c.refusal);
  }
  // The other side of the limit: one name more is refused above, while an exactly full page is
  // read.
  Message full = to_master::RoomCensusMessage({.serverId = "a", .census = 1, .page = 0, .pages = 1, .rooms = {}});
  full.parameters[to_master::key::CensusRooms] = names(to_master::kCensusRoomsPerPage);
  to_master::RoomCensusPage page;
  EXPECT_EQ(to_master::ReadRoomCensus(full, kMaxPages, page), nullptr) << "a page of as many names as fit";
  EXPECT_EQ(page.rooms.size(), static_cast<size_t>(to_master::kCensusRoomsPerPage));
}
