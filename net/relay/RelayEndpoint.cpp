/*
 * Supplies the relay address built into the program and checks a HOST:PORT text by its characters
 * and port range alone, without looking the host up.
 */
#include "net/relay/RelayLink.h"

#include <charconv>

#ifndef ORVESSA_RELAY_ENDPOINT
#define ORVESSA_RELAY_ENDPOINT "127.0.0.1:5058"
#endif

std::string DefaultRelayEndpoint() { return ORVESSA_RELAY_ENDPOINT; }

bool IsValidRelayEndpoint(const std::string& text, std::string& error) {
  // Splitting at the last colon leaves any earlier one in the host, where the character check
  // refuses it: "a:b:80" gives host "a:b". With no colon the whole text is the host and the port
  // check fails.
  const auto colon = text.rfind(':');
  const std::string host = text.substr(0, colon);
  bool hostOk = !host.empty() && host.size() <= 253 && host.front() != '-' && host.front() != '.';
  for (const char c : host) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    hostOk = hostOk && (letterOrDigit || c == '-' || c == '.');
  }
  if (!hostOk) {
    error = "the relay host must be a host name or IPv4 address, got '" + host + "'";
    return false;
  }
  int port = 0;
  const std::string digits = colon == std::string::npos ? "" : text.substr(colon + 1);
  const char* end = digits.data() + digits.size();
  const auto [ptr, failure] = std::from_chars(digits.data(), end, port);
  if (digits.empty() || failure != std::errc() || ptr != end || port < 1 || port > 65535) {
    error = "the relay address needs a port from 1 to 65535 (HOST:PORT), got '" + text + "'";
    return false;
  }
  return true;
}
