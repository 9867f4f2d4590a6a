#include "net/link/LinkLayer.h"

// This build has no link: nothing travels, and LinkState stays LinkClosed.
void SendBlock(const MatchBlock&) {}
int RecvBlock(MatchBlock&) { return -1; }
int PollBlock(MatchBlock&) { return -1; }
bool LinkCarriesBlocks() { return false; }
int WaitingBlocks() { return -1; }
int CloseLink() { return -1; }
