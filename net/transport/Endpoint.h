// "host:port" endpoints, as settings and server addresses are written.
#pragma once

#include <cstdint>
#include <string>

namespace orv::transport {

struct Endpoint {
  std::string host;
  uint16_t port = 0;
};

// Splits "host:port" (port 1..65535; host not empty). False on anything else.
bool ParseEndpoint(const std::string& text, Endpoint& out);
std::string FormatEndpoint(const Endpoint& endpoint);

}  // namespace orv::transport
