// The process-wide relay connection object. Only the relay client itself reaches it; the
// rest of the game goes through net/relay/RelayLink.h.
#pragma once

#include "net/relay/NetworkListener.h"

extern NetworkListener MatchListener;
