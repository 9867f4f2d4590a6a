// The frame loop's watch over the direct link.
#pragma once

// Closes a connection whose loss the platform reports; if it was the link, the link is
// closed. Never blocks.
void WatchLostConnection();
