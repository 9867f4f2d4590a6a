// The relay client as the rest of the game sees it: where the relay is, the frame loop's
// service step, and the connection as the lobby and the match link layer use it. Nothing
// outside net/relay needs more than this header.
#pragma once

#include <string>

#include "net/match/MatchBlock.h"

// ---- Where the relay is ----
// The relay's name server as "host:port": the build setting ORVESSA_RELAY_ENDPOINT
// (127.0.0.1:5058 unless configured); the command line may choose another.
std::string DefaultRelayEndpoint();
// Accepts "HOST:PORT" with a host of letters, digits, '-' and '.' and a port of 1 to
// 65535. Returns false with a message in error otherwise.
bool IsValidRelayEndpoint(const std::string& text, std::string& error);

// ---- Servicing ----
// Services the relay connection; every relay callback runs inside. Call once per frame, in
// every scene, whether a connection exists or not. Never blocks, except for the error box
// when the connection fails.
void ServiceRelay();

// ---- The connection ----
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
// Takes the oldest received block. 0, or -1 when none is queued (blocks received before
// the connection ended can still be taken).
int RelayRecvBlock(MatchBlock& block);
// Received blocks not yet taken.
int RelayWaitingBlocks();
