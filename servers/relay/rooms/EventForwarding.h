// The event a player raised, as its room mates get it, written straight from the request's
// bytes: the event code, the data parameter's encoding copied as it came, and the sender's
// actor number. Nothing is decoded into values or encoded again, which is most of the work
// an event used to cost; the request must have passed orv::wire::Scan and EventCodeRefusal.
//
// The result is the encoding of an event message with the parameters {data, actor number}
// (data only when the request had one), so it decodes to exactly what the request's data
// said. Its bytes equal a fresh encoding of that message except inside data, whose tables
// keep the key order the sender chose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/wire/WireCodec.h"

namespace orv::relay_server {

// Bytes of the forwarded form of a scanned raise-event request.
size_t ForwardedEventSize(const orv::wire::MessageView& request);

// Writes the forwarded form into out, which must hold ForwardedEventSize(request) bytes.
void WriteForwardedEvent(const orv::wire::MessageView& request, const uint8_t* requestBytes, int32_t actorNumber,
                         uint8_t* out);

}  // namespace orv::relay_server
