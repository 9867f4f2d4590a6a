/*
 * Takes at most one reported loss per call and passes its handle on for closing.
 */
#include "net/LinkWatch.h"

#include "net/LinkState.h"
#include "platform/Network.h"

void WatchLostConnection() {
  const int lost = GetLostNetWork();
  if (lost != -1) ForgetLostConnection(lost);
}

void ForgetLostConnection(int handle) {
  CloseNetWork(handle);
  LinkState = LinkClosed;
  if (handle == LinkHandle) LinkHandle = -1;
}
