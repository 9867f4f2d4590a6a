// The secret the master and its game servers share: it signs reservation tickets and the
// game servers' reports. Loaded from a file or the environment, or made up by a process
// that plays every role itself. Never written to the log.
#pragma once

#include <string>
#include <string_view>

namespace orv::relay_server {

// The environment variable that may hold the key when no key file is given.
inline constexpr const char* kRelayKeyVariable = "ORVESSA_RELAY_KEY";
// Shorter keys are refused: a guessable key would let anyone forge tickets.
inline constexpr size_t kMinimumKeyBytes = 16;

// Reads the key from keyFile (its first line) or, when keyFile is empty, from the
// environment. False with why set (a sentence naming the source, never the key) when
// neither gives a key of at least kMinimumKeyBytes.
bool LoadRelayKey(const std::string& keyFile, std::string& key, std::string& why);

// 32 random bytes from the system's generator. Empty if it failed.
std::string GenerateRelayKey();

// count random bytes as lower-case hex; empty if the generator failed. For names and ids
// nobody can guess.
std::string RandomHex(size_t count);

// HMAC-SHA256 of text under key, as 64 lower-case hex digits.
std::string SignText(std::string_view key, std::string_view text);
// True when signature is text's HMAC under key; compares in constant time.
bool SignatureMatches(std::string_view key, std::string_view text, std::string_view signature);

}  // namespace orv::relay_server
