/*
 * Walks down past the free slots at the top of ENet's peer table: with slot 9 the highest in use,
 * up to 266 slots are shown.
 */
#include "servers/relay/io/PeerWindow.h"

#include <algorithm>

namespace orv::relay_server {

void PeerWindow::Fit() {
  size_t inUse = host_->peerCount;
  while (inUse > 0 && host_->peers[inUse - 1].state == ENET_PEER_STATE_DISCONNECTED) --inUse;
  host_->peerCount = std::min(slots_, inUse + kConnectsPerRound);
}

}  // namespace orv::relay_server
