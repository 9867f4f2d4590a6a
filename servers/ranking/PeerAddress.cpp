/*
 * Turns a socket's peer, or an address in text form, into the key that limits count by. Both entry
 * points use KeyOfIpv6, so one IPv6 client gets the same key either way.
 */
#include "servers/ranking/PeerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

std::string KeyOfIpv6(const in6_addr& address) {
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    in_addr v4{};
    std::memcpy(&v4, address.s6_addr + 12, sizeof v4);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &v4, text, sizeof text);
    return text;
  }
  in6_addr prefix = address;
  // Clears the lower 64 bits, so 2001:db8:1:2::5 and 2001:db8:1:2::9 share one key.
  std::memset(prefix.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &prefix, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace

PeerAddress PeerOfSocket(int sock) {
  PeerAddress peer{"-", "-", 0};
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return peer;
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    peer.key = peer.text = text;
    peer.port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    peer.text = text;
    peer.key = KeyOfIpv6(v6->sin6_addr);
    peer.port = ntohs(v6->sin6_port);
  }
  return peer;
}

std::string PeerKeyOfText(const std::string& address) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return KeyOfIpv6(v6);
  return address;
}
