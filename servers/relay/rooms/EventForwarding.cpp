#include "servers/relay/rooms/EventForwarding.h"

#include <cstring>

#include "net/wire/RelayProtocol.h"

namespace orv::relay_server {

namespace key = orv::wire::relay::key;
using orv::wire::MessageKind;
using orv::wire::ValueType;

namespace {

// Version, kind, event code, parameter count.
constexpr size_t kHeaderBytes = 4;
// Key, type and the 32-bit actor number.
constexpr size_t kActorBytes = 6;

}  // namespace

size_t ForwardedEventSize(const orv::wire::MessageView& request) {
  const orv::wire::ParameterSpan* data = request.Find(key::Data);
  return kHeaderBytes + (data != nullptr ? 1 + data->size : 0) + kActorBytes;
}

void WriteForwardedEvent(const orv::wire::MessageView& request, const uint8_t* requestBytes, int32_t actorNumber,
                         uint8_t* out) {
  const orv::wire::ParameterSpan* code = request.Find(key::EventCode);
  const orv::wire::ParameterSpan* data = request.Find(key::Data);
  *out++ = orv::wire::relay::kProtocolVersion;
  *out++ = static_cast<uint8_t>(MessageKind::Event);
  *out++ = requestBytes[code->offset + 1];
  *out++ = data != nullptr ? 2 : 1;
  // Parameters go in key order, as every encoder writes them: data's key is the lower.
  static_assert(key::Data < key::ActorNumber);
  if (data != nullptr) {
    *out++ = key::Data;
    std::memcpy(out, requestBytes + data->offset, data->size);
    out += data->size;
  }
  *out++ = key::ActorNumber;
  *out++ = static_cast<uint8_t>(ValueType::Int32);
  const auto actor = static_cast<uint32_t>(actorNumber);
  for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<uint8_t>(actor >> shift);
}

}  // namespace orv::relay_server
