// The match link between two programs: which side this program plays and, for a direct
// TCP link, its connection handle.
#pragma once

enum LinkStateValue {
  LinkHost = 0,
  LinkGuest = 1,
  LinkClosed = 2,
};

extern int LinkState;   // LinkClosed when there is no link
extern int LinkHandle;  // the direct link's connection, -1 when there is none
