#include "net/link/LinkWatch.h"

#include "net/link/LinkState.h"
#include "platform/Network.h"

void WatchLostConnection() {
  // Over the relay there is no handle here: the relay client watches its own connection.
  if (LinkHandle == -1 || IsNetWorkLost(LinkHandle) != 1) return;
  CloseNetWork(LinkHandle);
  LinkEnded();
}
