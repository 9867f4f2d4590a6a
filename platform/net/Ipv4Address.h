// Conversions between IPDATA and the socket library's IPv4 address types, the same on
// POSIX and Winsock. Internal to platform/.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>

#include "platform/Network.h"

inline IPDATA FromInAddr(in_addr address) {
  const uint32_t host = ntohl(address.s_addr);
  return IPDATA{static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
}

inline in_addr ToInAddr(IPDATA ip) {
  in_addr address{};
  address.s_addr = htonl((uint32_t{ip.d1} << 24) | (uint32_t{ip.d2} << 16) |
                         (uint32_t{ip.d3} << 8) | uint32_t{ip.d4});
  return address;
}

inline sockaddr_in SocketAddress(in_addr address, int port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(static_cast<uint16_t>(port));
  socketAddress.sin_addr = address;
  return socketAddress;
}
