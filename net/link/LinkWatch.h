// The frame loop's watch over the direct link.
#pragma once

// Closes the link when the platform reports the loss of its connection: LinkState becomes
// LinkClosed. Other connections are left to whoever opened them. Never blocks.
void WatchLostConnection();
