// Where finished score-attack games are sent: the ranking server's host and port.
#pragma once

#include <string>

struct RankingServer {
  std::string Host = "localhost";
  int Port = 80;
  // How long a send waits for the reply's status line before it counts as failed.
  int ReplyTimeoutMs = 5000;
};

// Parses "HOST" or "HOST:PORT" into server (other fields keep their values). The host
// goes verbatim into the request line and the Host header, so only host-name characters
// (letters, digits, '-', '.') are accepted. Returns false with a message in error when
// the text is not such an address; server is then unchanged.
bool ParseRankingAddress(const std::string& text, RankingServer& server, std::string& error);
