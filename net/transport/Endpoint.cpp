/*
 * Converts between host:port text and an Endpoint, splitting at the last colon.
 */
#include "net/transport/Endpoint.h"

#include <charconv>

namespace orv::transport {

bool ParseEndpoint(const std::string& text, Endpoint& out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  unsigned port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, port);
  // from_chars takes no sign or space, so "h:+80" fails, as do "h:80x" (end stops early) and
  // "h:70000"; out stays untouched until all checks pass.
  if (error != std::errc() || end != last || port == 0 || port > 65535) return false;
  out.host = text.substr(0, colon);
  out.port = static_cast<uint16_t>(port);
  return true;
}

std::string FormatEndpoint(const Endpoint& endpoint) {
  return endpoint.host + ":" + std::to_string(endpoint.port);
}

}  // namespace orv::transport
