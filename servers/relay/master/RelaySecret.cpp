/*
 * Loads or draws the shared key and makes and checks the HMACs that tickets, proofs and server
 * messages rest on. SignatureMatches recomputes the signature with SignText and compares the hex
 * text, so signer and checker must hold byte-identical keys. Failures of the random generator come
 * back as an empty string, which callers have to test for.
 */
#include "servers/relay/master/RelaySecret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>

namespace orv::relay_server {

namespace {

std::string Hex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The high half of the byte comes first: 0x3A becomes "3a".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// Lets a key file end its line with CR LF or trailing spaces and still give the same key. Leading
// spaces stay part of the key.
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool LoadRelayKey(const std::string& keyFile, std::string& key, std::string& why) {
  std::string source;
  // A named key file is the sole source: when it cannot be opened, loading fails and does not fall
  // back to the environment.
  if (!keyFile.empty()) {
    std::ifstream file(keyFile);
    if (!file) {
      why = "the key file " + keyFile + " cannot be read";
      return false;
    }
    std::getline(file, key);
    source = "the key file " + keyFile;
  } else if (const char* value = std::getenv(kRelayKeyVariable)) {
    key = value;
    source = std::string("the environment variable ") + kRelayKeyVariable;
  } else {
    why = std::string("no key: give --key-file or set ") + kRelayKeyVariable;
    return false;
  }
  key = TrimLineEnd(std::move(key));
  // Measured after trimming, so trailing spaces do not count towards the minimum. An empty file
  // ends up here too, with an empty key.
  if (key.size() < kMinimumKeyBytes) {
    why = source + " holds a key shorter than " + std::to_string(kMinimumKeyBytes) + " bytes";
    key.clear();
    return false;
  }
  return true;
}

std::string GenerateRelayKey() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  // The bytes are raw and may include zeros, so the length is passed explicitly.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string RandomHex(size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) return "";
  // The result is twice as long as count: 16 bytes give 32 digits.
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), count);
}

std::string SignText(std::string_view key, std::string_view text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &length);
  return Hex(mac, length);
}

bool SignatureMatches(std::string_view key, std::string_view text, std::string_view signature) {
  const std::string expected = SignText(key, text);
  // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides. Upper-case hex does not match.
  return signature.size() == expected.size() && CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

}  // namespace orv::relay_server
