// The match link layer: one match block at a time over whichever link is up, the direct
// TCP connection in LinkHandle or else the relay connection. All on the game thread.
//
// Results: 0 done (or a block taken), 1 nothing has arrived yet, -1 no link
// (LinkState is LinkClosed).
#pragma once

#include "net/link/MatchBlock.h"

// How long RecvBlock waits on the direct link.
inline constexpr int kRecvBlockWaitMs = 10000;

// Sends the block; nothing when there is no link. Never blocks: the bytes wait in the
// connection's send queue.
void SendBlock(const MatchBlock& block);
// Takes one block, waiting on the direct link up to kRecvBlockWaitMs for a whole block to
// arrive (the game stands still meanwhile, the window stays alive); 1 when none came in
// time or the window was closed. Over the relay it does not wait.
int RecvBlock(MatchBlock& block);
// Takes one block if a whole one is there, without waiting.
int PollBlock(MatchBlock& block);
// Whole blocks received and not yet taken; -1 when none can come any more (LinkState is
// LinkClosed, or the relay connection has ended and none of its blocks is left). Never
// blocks.
int WaitingBlocks();
// Closes the direct link and ends the relay connection; LinkState becomes LinkClosed.
// -1 if it already was.
int CloseLink();
