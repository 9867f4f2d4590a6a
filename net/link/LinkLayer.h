// The match link layer: one match block at a time over whichever link is up, the direct
// TCP connection in LinkHandle, the in-process link of a match against the computer
// (net/link/LocalLink.h), or else the relay connection. All on the game thread.
//
// Results: 0 done (or a block taken), 1 nothing has arrived yet, -1 no link
// (LinkState is LinkClosed).
#pragma once

#include "net/match/MatchBlock.h"

// How long RecvBlock waits on the direct link.
inline constexpr int kRecvBlockWaitMs = 10000;

// Sends the block; nothing when there is no link. Never blocks: the bytes wait in the
// connection's send queue.
void SendBlock(const MatchBlock& block);
// Takes one block, waiting on the direct link up to kRecvBlockWaitMs for a whole block to
// arrive (the game stands still meanwhile, the window stays alive); 1 when none came in
// time or the window was closed. Over the relay and the in-process link it does not wait.
int RecvBlock(MatchBlock& block);
// Takes one block if a whole one is there, without waiting.
int PollBlock(MatchBlock& block);
// Whether blocks can still travel: a direct connection in LinkHandle, the in-process
// link, or a relay connection in its room. False once LinkState is LinkClosed or the
// relay connection has ended by itself (a lost relay only stops the blocks; LinkState
// stays as it was).
bool LinkCarriesBlocks();
// Whole blocks received and not yet taken; -1 when none can come any more (no block
// waits and the link carries none). Never blocks.
int WaitingBlocks();
// Over the relay: once the relay connection is in its room, the link opens over it with
// this program as the guest (LinkGuest). Whether it did: false while the connection is
// not in a room. Never blocks.
bool OpenRelayLink();
// Closes the direct link or the in-process link and ends the relay connection; LinkState
// becomes LinkClosed. -1 if it already was.
int CloseLink();
