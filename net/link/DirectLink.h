// The direct link: one program hosts on a TCP port, the other applies to the address in
// "Settings.txt" (127.0.0.1 until a file says otherwise). The connection then carries
// bare 1460-byte match blocks (net/link/MatchBlockBytes.h).
#pragma once

#include "net/link/DirectLinkDefaults.h"
#include "platform/Network.h"

// The address to apply to, first byte first. Kept for the rest of the run.
extern IPDATA PeerAddress;
// Connections held at once while their grace runs; more are closed as they arrive.
inline constexpr int kMaxGuestCandidates = 8;

// Reads the host address from "Settings.txt" in the working directory. true if the file
// cannot be opened; false once read. The address is replaced only when the file begins
// with four dot-separated decimal numbers; each keeps its low 8 bits (300 gives 44).
bool LoadSettings();

// Host: fills myAddress with this machine's IPv4 address and starts listening on port.
// 0, or -1 if the port cannot be listened on.
int StartHosting(IPDATA& myAddress, int port);
// Host: takes the first connection that arrived and has stayed open for graceMs into
// LinkHandle; then stops listening and closes every other connection that arrived (one
// opponent only), and LinkState becomes LinkHost. Connections that close sooner are
// forgotten, so the lobby never turns ready for them. Whether a guest was taken. Does not
// block.
bool AcceptGuest(int graceMs = kDefaultGuestGraceMs);
// Stops listening and closes connections that arrived and were not taken.
void StopHosting();
// Guest: connects to PeerAddress on port, waiting at most the platform's connect
// timeout. On success LinkHandle holds the connection and LinkState is LinkGuest.
bool ConnectToHost(int port);
