// The process-wide relay connection and the frame loop's service step for it.
#pragma once

#include "net/relay/NetworkListener.h"

extern NetworkListener MatchListener;

// Services MatchListener's peer; every relay callback runs inside. Call once per frame, in
// every scene, whether a connection exists or not. Never blocks, except for the error box
// when the connection fails.
void ServiceRelay();
