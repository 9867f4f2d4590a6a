// What the relay checks before it forwards an event a player raised. Every such check lives
// here, whatever way the forwarding itself takes: the event code is present and a byte, it
// is not one of the codes the relay uses for its own notices, and the event as the receiver
// gets it fits the size every receiver accepts. A receiver that got more would close its
// connection as malformed, so one player could throw the other out of the match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/wire/WireCodec.h"

namespace orv::relay_server {

// Why a scanned raise-event request (bytes are the request's) names no event a player may
// raise, or nullptr when it does. The text goes into the refusal's answer and the log.
const char* EventCodeRefusal(const orv::wire::MessageView& request, const uint8_t* bytes);

// Why an event of forwardedBytes (its encoded form as it goes to the receiver) must not be
// forwarded, or nullptr when it may. The limit is the smaller of the relay's configured
// message limit and what the game accepts, so a larger --max-message never produces an
// event the game would refuse.
const char* ForwardedSizeRefusal(size_t forwardedBytes, size_t configuredMessageLimit);

}  // namespace orv::relay_server
