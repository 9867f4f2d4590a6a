/*
 * Splits a ranking address into host and port, checks both, and writes to the server only once
 * everything has passed.
 */
#include "net/score/RankingServer.h"

#include <charconv>

namespace {

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') {
    return false;
  }
  for (const char c : host) {
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool ParseRankingAddress(const std::string& text, RankingServer& server, std::string& error) {
  // With no colon, find gives npos and substr takes the whole text as host, leaving the port at
  // 80; "host:" has a colon but no digits and is refused.
  const auto colon = text.find(':');
  const std::string host = text.substr(0, colon);
  if (!IsHostName(host)) {
    error = "the ranking host must be a host name or IPv4 address, got '" + host + "'";
    return false;
  }
  int port = 80;
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    const char* end = digits.data() + digits.size();
    auto [ptr, failure] = std::from_chars(digits.data(), end, port);
    // from_chars stops at the first non-digit, so "80x" leaves ptr short of end, and a value too
    // large for int sets failure.
    if (digits.empty() || failure != std::errc() || ptr != end || port < 1 || port > 65535) {
      error = "the ranking port must be a number from 1 to 65535, got '" + digits + "'";
      return false;
    }
  }
  server.Host = host;
  server.Port = port;
  return true;
}
