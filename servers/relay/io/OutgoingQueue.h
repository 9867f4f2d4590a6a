// How much the relay holds for one connection: what ENet has sent and waits to see
// acknowledged, and what waits behind ENet's window to be sent at all.
#pragma once

#include <enet/enet.h>

#include <cstddef>

namespace orv::relay_server {

// Whether more than limit bytes are held for peer. Stops counting at the limit, so a
// check costs at most the commands that fit under it.
bool OutgoingQueueOver(const ENetPeer* peer, size_t limit);

}  // namespace orv::relay_server
