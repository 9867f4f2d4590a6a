// The match link between two programs: which side this program plays and, for a direct
// TCP link, its connection handle.
//
// Both values are process-wide and may be read anywhere (the lobby, the game scene, the
// trace). They change only through the calls below, which the link's own files make as
// the link opens and closes; everyone else asks the link (LinkLayer.h, DirectLink.h).
#pragma once

enum LinkStateValue {
  LinkHost = 0,
  LinkGuest = 1,
  LinkClosed = 2,
};

extern const int& LinkState;   // LinkClosed when there is no link
extern const int& LinkHandle;  // the direct link's connection, -1 when there is none

// The link is up with this program playing side (LinkHost or LinkGuest), over the direct
// connection handle, or over the relay connection when handle is -1.
void LinkOpened(LinkStateValue side, int handle = -1);
// The link is down: LinkState is LinkClosed and LinkHandle -1. The caller has closed
// the connection or left it to its owner.
void LinkEnded();
