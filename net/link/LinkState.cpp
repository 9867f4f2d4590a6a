/*
 * Keeps the link's side and handle in private variables that other files read through const
 * references and change through two calls.
 */
#include "net/link/LinkState.h"

namespace {

int CurrentState = LinkClosed;
int CurrentHandle = -1;

}  // namespace

const int& LinkState = CurrentState;
const int& LinkHandle = CurrentHandle;

void LinkOpened(LinkStateValue side, int handle) {
  CurrentState = side;
  CurrentHandle = handle;
}

void LinkEnded() {
  CurrentHandle = -1;
  CurrentState = LinkClosed;
}
