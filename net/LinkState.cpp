/*
 * Starts the program with no link and no connection handle.
 */
#include "net/LinkState.h"

int LinkState = LinkClosed;
int LinkHandle = -1;
