#include "servers/relay/io/OutgoingQueue.h"

namespace orv::relay_server {

bool OutgoingQueueOver(const ENetPeer* peer, size_t limit) {
  size_t held = peer->reliableDataInTransit;
  if (held > limit) return true;
  // A packet larger than the MTU waits as one command per fragment, each with its length.
  for (const ENetListNode* node = peer->outgoingCommands.sentinel.next; node != &peer->outgoingCommands.sentinel;
       node = node->next) {
    held += reinterpret_cast<const ENetOutgoingCommand*>(node)->fragmentLength;
    if (held > limit) return true;
  }
  return false;
}

}  // namespace orv::relay_server
