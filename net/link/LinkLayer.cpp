#include "net/link/LinkLayer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "net/link/LinkState.h"
#include "net/link/LocalLink.h"
#include "net/link/MatchBlockBytes.h"
#include "net/relay/RelayLink.h"
#include "platform/EventLog.h"
#include "platform/Network.h"
#include "platform/System.h"

namespace {

void RecordBlock(const char* type, const MatchBlock& block) {
  nlohmann::json event = {{"type", type}};
  MatchBlockToJson(block, event);
  RecordEvent(std::move(event));
}

// Reads one block if all 1460 bytes are pending; an error counts as nothing pending.
bool TakeWholeBlock(MatchBlock& block) {
  if (GetNetWorkDataLength(LinkHandle) < MatchBlockSize) return false;
  unsigned char bytes[MatchBlockSize];
  if (NetWorkRecv(LinkHandle, bytes, MatchBlockSize) != MatchBlockSize) return false;
  block = DecodeMatchBlock(bytes);
  return true;
}

int TakeRelayBlock(MatchBlock& block) {
  if (RelayRecvBlock(block) != 0) return 1;
  RecordBlock("block_received", block);
  return 0;
}

// The in-process opponent runs between frames, never during one: waiting would not bring
// a block, so the waiting receive does not wait either.
int TakeLocalBlock(LocalLinkEnd& end, MatchBlock& block) {
  if (!end.Take(block)) return 1;
  RecordBlock("block_received", block);
  return 0;
}

}  // namespace

void SendBlock(const MatchBlock& block) {
  if (LinkState == LinkClosed) return;
  RecordBlock("block_sent", block);
  if (LinkHandle != -1) {
    unsigned char bytes[MatchBlockSize];
    EncodeMatchBlock(block, bytes);
    NetWorkSend(LinkHandle, bytes, MatchBlockSize);
  } else if (LocalLinkEnd* local = OpenLocalEnd()) {
    local->Send(block);
  } else {
    RelaySendBlock(block);
  }
}

int RecvBlock(MatchBlock& block) {
  if (LinkState == LinkClosed) return -1;
  if (LocalLinkEnd* local = OpenLocalEnd()) return TakeLocalBlock(*local, block);
  if (LinkHandle == -1) return TakeRelayBlock(block);
  // Unsigned differences stay right across the clock's wrap.
  const auto start = static_cast<unsigned>(GetNowCount());
  while (!TakeWholeBlock(block)) {
    if (static_cast<unsigned>(GetNowCount()) - start >= unsigned{kRecvBlockWaitMs}) return 1;
    // A closed window gives up the wait; the frame loop then ends the program.
    if (WaitTimer(1) != 0) return 1;
  }
  RecordBlock("block_received", block);
  return 0;
}

int PollBlock(MatchBlock& block) {
  if (LinkState == LinkClosed) return -1;
  if (LocalLinkEnd* local = OpenLocalEnd()) return TakeLocalBlock(*local, block);
  if (LinkHandle == -1) return TakeRelayBlock(block);
  if (!TakeWholeBlock(block)) return 1;
  RecordBlock("block_received", block);
  return 0;
}

bool LinkCarriesBlocks() {
  if (LinkState == LinkClosed) return false;
  return LinkHandle != -1 || OpenLocalEnd() != nullptr || RelayInRoom();
}

int WaitingBlocks() {
  if (LinkState == LinkClosed) return -1;
  int waiting = 0;
  if (LinkHandle != -1) {
    waiting = std::max(0, GetNetWorkDataLength(LinkHandle)) / MatchBlockSize;
  } else if (const LocalLinkEnd* local = OpenLocalEnd()) {
    waiting = static_cast<int>(local->Waiting());
  } else {
    waiting = RelayWaitingBlocks();
  }
  return waiting == 0 && !LinkCarriesBlocks() ? -1 : waiting;
}

bool OpenRelayLink() {
  if (!RelayInRoom()) return false;
  LinkOpened(LinkGuest);
  return true;
}

int CloseLink() {
  if (LinkState == LinkClosed) return -1;
  if (LinkHandle != -1) CloseNetWork(LinkHandle);
  ForgetLocalLink();
  if (!RelayIdle()) RelayDisconnect();
  // Also when the relay connection had already ended by itself: a link left open here
  // would make the next game a match against nobody.
  LinkEnded();
  return 0;
}
