/*
 * Joins two in-memory mailboxes and remembers which end the game plays on: Send fills the other
 * end's queue, Take empties its own.
 */
#include "net/link/LocalLink.h"

#include "net/link/LinkState.h"
#include "platform/System.h"

namespace {

LocalLinkEnd* GameEnd = nullptr;

}  // namespace

bool LocalLinkEnd::Send(const MatchBlock& block) {
  if (Other == nullptr) return false;
  if (Other->Mailbox.size() >= kMailboxBlocks) {
    if (!Other->Dropping) DebugOutput("local link: the other end takes no blocks; dropping them");
    Other->Dropping = true;
    return false;
  }
  // Room again ends the run of drops, so the next full mailbox is logged anew.
  Other->Dropping = false;
  Other->Mailbox.push_back(block);
  return true;
}

bool LocalLinkEnd::Take(MatchBlock& block) {
  if (Mailbox.empty()) return false;
  block = Mailbox.front();
  Mailbox.pop_front();
  return true;
}

LocalLink::LocalLink() {
  // The ends hold each other's address, so a LocalLink must stay where it was built.
  Near.Other = &Far;
  Far.Other = &Near;
}

void OpenLocalLink(LocalLinkEnd& end) {
  GameEnd = &end;
  LinkOpened(LinkHost);
}

LocalLinkEnd* OpenLocalEnd() { return GameEnd; }

void ForgetLocalLink() { GameEnd = nullptr; }
