// The lobby's and link layer's view of the relay connection, over MatchListener.
#include "net/relay/RelayLink.h"

#include "net/relay/MatchListener.h"

int RelayConnect(const std::string& nameServer) { return MatchListener.PhotonConnect(nameServer); }

int RelayDisconnect() { return MatchListener.PhotonDisconnect(); }

bool RelayIdle() { return MatchListener.GetState() == NetIdle; }

bool RelayInRoom() { return MatchListener.GetState() == NetInRoom; }

bool RelayOpponentJoined() {
  // The creator hears of itself and of the opponent, the joiner only of itself (the
  // creator was in before it).
  return MatchListener.GetJoinCount() >= (MatchListener.GetIsCreator() ? 2 : 1);
}

int RelaySendBlock(const MatchBlock& block) { return MatchListener.PhotonSendBlock(block); }

int RelayRecvBlock(MatchBlock& block) { return MatchListener.PhotonRecvBlock(block); }

int RelayWaitingBlocks() { return static_cast<int>(MatchListener.GetInboxSize()); }
