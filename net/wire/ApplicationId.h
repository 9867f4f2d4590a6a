// The application id the game presents to the relay and the relay expects unless its
// command line says otherwise. It comes from the build setting ORVESSA_RELAY_APP_ID, which
// the wire library hands to everything that links it, so client and server agree.
#pragma once

namespace orv::wire::relay {

inline constexpr const char* kApplicationId = ORVESSA_RELAY_APP_ID;

}  // namespace orv::wire::relay
