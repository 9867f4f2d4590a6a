// The frame loop's watch over the direct link.
#pragma once

// Closes a connection whose loss the platform reports; if it was the link, the link is
// closed. Never blocks.
void WatchLostConnection();

// Does for one lost connection what the watch does: closes it and the link with it.
// For code that drains the platform's loss reports itself. Never blocks.
void ForgetLostConnection(int handle);
