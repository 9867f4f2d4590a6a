// Where the online build finds the relay's name server: "host:port".
#pragma once

#include <string>

// The build setting ORVESSA_RELAY_ENDPOINT (127.0.0.1:5058 unless configured); the
// command line may choose another.
std::string DefaultRelayEndpoint();

// Accepts "HOST:PORT" with a host of letters, digits, '-' and '.' and a port of 1 to
// 65535. Returns false with a message in error otherwise.
bool IsValidRelayEndpoint(const std::string& text, std::string& error);
