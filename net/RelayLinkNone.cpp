// No relay client in this build: a connection never starts, so the lobby's online path
// ends on its not-found screen and no block travels through a relay.
#include "net/RelayLink.h"

int RelayConnect() { return -1; }
int RelayDisconnect() { return -1; }
bool RelayIdle() { return true; }
bool RelayInRoom() { return false; }
bool RelayOpponentJoined() { return false; }
int RelaySendBlock(const MatchBlock&) { return -1; }
int RelayRecvBlock(MatchBlock&) { return -1; }
