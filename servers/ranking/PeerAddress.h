#pragma once

#include <string>

struct sockaddr;

// A peer as the server's limits count it. One subscriber usually holds a
// whole IPv6 /64, so an IPv6 peer counts by that prefix; an IPv4 peer (also
// when it arrives IPv4-mapped on an IPv6 socket) counts by its address.
struct PeerAddress {
  std::string key;   // what limits count by: "203.0.113.7" or "2001:db8:1:2::/64"
  std::string text;  // the address alone, for log lines
  int port = 0;
};

// Reads the peer of a connected socket; key and text are "-" if it has none.
PeerAddress PeerOfSocket(int sock);

// The key for an address in text form (as httplib reports it); the text
// itself when it is not a numeric IPv4 or IPv6 address.
std::string PeerKeyOfText(const std::string& address);
