/*
 * Holds the checks an event must pass before it is forwarded, each returning a fixed reason for
 * refusal or null to admit.
 */
#include "tools/relay/EventAdmission.h"

#include <algorithm>

#include "net/wire/RelayProtocol.h"

namespace key = orv::relay::key;

const char* EventCodeRefusal(const orv::wire::Table& params) {
  const auto code = params.find(key::EventCode);
  // A code of another type counts as missing, so Number() is read only from a Byte.
  if (code == params.end() || code->second.Type() != orv::wire::ValueType::Byte) return "event code missing";
  if (orv::relay::event::IsReserved(static_cast<uint8_t>(code->second.Number()))) {
    return "event code reserved for the relay's own notices";
  }
  return nullptr;
}

const char* ForwardedSizeRefusal(size_t forwardedBytes, size_t configuredMessageLimit) {
  // The smaller limit wins, and a size equal to it passes.
  if (forwardedBytes > std::min(configuredMessageLimit, orv::relay::kMaxMessageBytes)) {
    return "event too large to forward";
  }
  return nullptr;
}
