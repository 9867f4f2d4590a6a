// Name lookup through getaddrinfo, which POSIX and Winsock share.
#include "platform/net/Ipv4Address.h"
#include "platform/net/Sockets.h"

#ifndef _WIN32
#include <netdb.h>
#include <sys/socket.h>
#endif

bool ResolveIPv4(const char* host, IPDATA* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Asking for AF_INET alone is what makes the sockaddr_in cast below valid. Only the first
  // address in the list is used, copied before the list is freed.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *out = FromInAddr(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return true;
}
