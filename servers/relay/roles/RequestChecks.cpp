/*
 * Walks a proposed room name character by character before it is accepted, and turns return codes
 * and load limits into the fixed texts that go with a refusal. The functions keep no state, and
 * the texts are string literals, so a returned pointer stays valid for the whole run.
 */
#include "servers/relay/roles/RequestChecks.h"

#include "base/Utf8.h"
#include "net/wire/RelayProtocol.h"

namespace orv::relay_server {

namespace rc = orv::wire::relay::rc;
using orv::wire::relay::kMaxRoomNameBytes;

bool IsValidRoomName(const std::string* name) {
  // The limit counts bytes, not characters: a letter that takes two bytes in UTF-8 uses up two of
  // it.
  if (name == nullptr || name->empty() || name->size() > kMaxRoomNameBytes) return false;
  for (size_t at = 0; at < name->size();) {
    char32_t c = 0;
    // A length of 0 means no valid character starts here. Returning on it also keeps the loop from
    // standing still, as at would not move.
    const size_t length = Utf8CharLength(*name, at, &c);
    // C0 and C1 controls and the line and paragraph separators: each can end or rewrite
    // a line wherever the name is shown or logged.
    if (length == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
    at += length;
  }
  return true;
}

const char* ReturnCodeText(int16_t code) {
  switch (code) {
    case rc::NotAllowedHere: return "operation not allowed here";
    case rc::InvalidParameters: return "missing or invalid parameters";
    case rc::NoSuchRoom: return "no such room";
    case rc::TicketRefused: return "reservation ticket refused";
    case rc::RateLimited: return "too many requests per second";
    case rc::ServerFull: return "the server holds as many rooms as it may";
    case rc::WrongRegion: return "region not served";
    case rc::WrongVersion: return "application version not accepted";
    case rc::RoomFull: return "room full";
    case rc::RoomExists: return "a room of that name already exists";
    case rc::WrongApplicationId: return "application id not accepted";
    default: return "";
  }
}

// busyFromAllotment matters for Busy alone; None ends at the empty text.
const char* RoomLimitText(RoomLimit limit, bool busyFromAllotment) {
  switch (limit) {
    case RoomLimit::Busy:
      return busyFromAllotment ? "near capacity: the projected share of the CPU limit used reached --max-busy"
                               : "near capacity: the projected busy share reached --max-busy";
    case RoomLimit::Wait: return "near capacity: datagrams waited --max-wait-ms or longer before a round read them";
    case RoomLimit::None: break;
  }
  return "";
}

}  // namespace orv::relay_server
