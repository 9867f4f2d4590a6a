// The direct link's settings as they stand unless the command line chooses others. Apart
// from DirectLink.h so that the settings of both builds can name them without the
// platform's connections, which only the build with online play links.
#pragma once

// The TCP port of the direct link, unless the settings choose another.
inline constexpr int kDefaultLinkPort = 55055;
// How long a connection must stay open before the host takes it as the guest, unless the
// settings choose another. The guest sends nothing before the host's start block, so only
// staying tells a player from a stranger who connects and closes again and again; the
// guest waits up to 10 s for that block, so this costs it nothing it would notice.
inline constexpr int kDefaultGuestGraceMs = 300;
