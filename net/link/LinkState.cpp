/*
 * Defines the shared link variables, starting closed and without a handle.
 */
#include "net/link/LinkState.h"

int LinkState = LinkClosed;
int LinkHandle = -1;
