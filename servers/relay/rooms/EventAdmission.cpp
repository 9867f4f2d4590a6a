/*
 * Decides from a scanned request's raw bytes, and from a plain byte count, whether an event may go
 * on: nullptr lets it pass, a text says why not.
 */
#include "servers/relay/rooms/EventAdmission.h"

#include <algorithm>

#include "net/wire/RelayProtocol.h"

namespace orv::relay_server {

namespace key = orv::wire::relay::key;

const char* EventCodeRefusal(const orv::wire::MessageView& request, const uint8_t* bytes) {
  const orv::wire::ParameterSpan* code = request.Find(key::EventCode);
  // The span starts at the type byte, so a Byte's value sits at offset + 1.
  if (code == nullptr || bytes[code->offset] != static_cast<uint8_t>(orv::wire::ValueType::Byte)) {
    return "event code missing";
  }
  if (orv::wire::relay::event::IsReserved(bytes[code->offset + 1])) return "event code reserved for the relay's own notices";
  return nullptr;
}

const char* ForwardedSizeRefusal(size_t forwardedBytes, size_t configuredMessageLimit) {
  // A size equal to the limit still passes.
  if (forwardedBytes > std::min(configuredMessageLimit, orv::wire::relay::kMaxMessageBytes)) {
    return "event too large to forward";
  }
  return nullptr;
}

}  // namespace orv::relay_server
