#include "net/LinkWatch.h"

#include "net/LinkState.h"
#include "platform/Network.h"

void WatchLostConnection() {
  const int lost = GetLostNetWork();
  if (lost == -1) return;
  CloseNetWork(lost);
  LinkState = LinkClosed;
  if (lost == LinkHandle) LinkHandle = -1;
}
