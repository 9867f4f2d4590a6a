// The in-process link: a match against an opponent that plays inside this program (the
// computer), with the same blocks as over the direct link or the relay but no network.
// Each end has a mailbox; a block sent at one end waits in the other end's mailbox until
// that end takes it, in the order sent.
//
// The game's own end is the one the link layer carries blocks over while it is open:
// SendBlock, PollBlock and RecvBlock use it in place of the direct link or the relay, and
// CloseLink closes it.
#pragma once

#include <cstddef>
#include <deque>

#include "net/match/MatchBlock.h"

class LocalLinkEnd {
 public:
  // Ten seconds of blocks: an end that stops taking (a stalled game) costs at most this
  // much memory; further blocks are dropped, and the first drop of a run of them is
  // logged.
  static constexpr size_t kMailboxBlocks = 600;

  LocalLinkEnd() = default;
  LocalLinkEnd(const LocalLinkEnd&) = delete;
  LocalLinkEnd& operator=(const LocalLinkEnd&) = delete;

  // Puts the block into the other end's mailbox. false, dropping it, when that mailbox is
  // full or the end has no other end. Never blocks.
  bool Send(const MatchBlock& block);
  // Takes the oldest block the other end sent; false when there is none. Never blocks.
  bool Take(MatchBlock& block);
  // Blocks the other end sent and this end has not taken.
  size_t Waiting() const { return Mailbox.size(); }

 private:
  friend struct LocalLink;
  std::deque<MatchBlock> Mailbox;
  LocalLinkEnd* Other = nullptr;
  bool Dropping = false;
};

// The two ends of one link, paired for their whole life.
struct LocalLink {
  LocalLink();
  LocalLink(const LocalLink&) = delete;
  LocalLink& operator=(const LocalLink&) = delete;

  LocalLinkEnd Near;  // the game's end
  LocalLinkEnd Far;   // the opponent's end
};

// Makes end the game's match link: LinkState becomes LinkHost, LinkHandle stays -1. The
// end must outlive the link (until CloseLink or the next OpenLocalLink).
void OpenLocalLink(LocalLinkEnd& end);
// The game's end while the in-process link is open; null otherwise.
LocalLinkEnd* OpenLocalEnd();
// Forgets the game's end; LinkState is left to the caller (CloseLink).
void ForgetLocalLink();
