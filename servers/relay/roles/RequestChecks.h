// Checks of a request's parameters and the texts of refusals, shared by the roles.
#pragma once

#include <cstdint>
#include <string>

#include "net/wire/TableParams.h"
#include "net/wire/WireCodec.h"
#include "servers/relay/load/LoadMeter.h"

namespace orv::relay_server {

using orv::wire::StringParam;

// Room names go into the log and onto players' screens, so malformed UTF-8, C0 and C1
// controls and the line and paragraph separators (a forged log line) are refused; false
// too for a missing, empty or over-long name.
bool IsValidRoomName(const std::string* name);

// The debug text of a refusal's return code; empty for codes without one.
const char* ReturnCodeText(int16_t code);

// Why a room was refused at a load limit. Under a CPU limit, the busy share may be the
// share of that limit the group used.
const char* RoomLimitText(RoomLimit limit, bool busyFromAllotment);

}  // namespace orv::relay_server
