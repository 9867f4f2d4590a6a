// The frame loop's watch over the direct link.
#pragma once

// Closes a connection whose loss the platform reports; if it was the link, the link is
// closed, and otherwise LinkState is left alone. Never blocks.
void WatchLostConnection();

// Does for one lost connection what the watch does: closes it, and the link if it was the
// link's connection.
// For code that drains the platform's loss reports itself. Never blocks.
void ForgetLostConnection(int handle);
