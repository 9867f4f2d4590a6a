// The relay connection as the lobby and the match link layer see it, implemented over
// the relay client's connection object (net/relay/RelayLink.cpp).
#pragma once

#include <string>

#include "net/MatchBlock.h"

// Starts the walk to a two-player room at the name server nameServer ("HOST:PORT"). 0, or
// -1 if a connection exists already or none can be started. Does not block.
int RelayConnect(const std::string& nameServer);
// Ends the connection. 0, or -1 when there is none.
int RelayDisconnect();
// No connection, or the last one failed or ended.
bool RelayIdle();
// In the room: blocks may travel.
bool RelayInRoom();
// Both players have entered the room (its creator counts two, the joiner one).
bool RelayOpponentJoined();
// Sends block to the other player. 0, or -1 outside a room.
int RelaySendBlock(const MatchBlock& block);
// Takes the oldest received block. 0, or -1 outside a room or when none is queued.
int RelayRecvBlock(MatchBlock& block);
