#include "net/link/LinkWatch.h"

#include "net/link/LinkState.h"
#include "platform/Network.h"

void WatchLostConnection() {
  const int lost = GetLostNetWork();
  if (lost != -1) ForgetLostConnection(lost);
}

void ForgetLostConnection(int handle) {
  CloseNetWork(handle);
  // Another connection's loss (a stranger's, say) says nothing about the link.
  if (handle != LinkHandle) return;
  LinkHandle = -1;
  LinkState = LinkClosed;
}
