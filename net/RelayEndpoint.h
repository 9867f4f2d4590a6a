// Where the online build finds the relay's name server: "host:port", a build setting
// (ORVESSA_RELAY_ENDPOINT, 127.0.0.1:5058 unless configured) that --relay overrides.
#pragma once

#include <string>

const std::string& GetRelayEndpoint();
// Set once at start-up, before the first connection.
void SetRelayEndpoint(const std::string& endpoint);

// Accepts "HOST:PORT" with a host of letters, digits, '-' and '.' and a port of 1 to
// 65535. Returns false with a message in error otherwise.
bool IsValidRelayEndpoint(const std::string& text, std::string& error);
