#include "servers/relay/io/PendingConnects.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <random>

namespace orv::relay_server {

PendingConnects::PendingConnects(const PendingConnectLimits& limits) : limits_(limits) {
  if (RAND_bytes(cookieKey_.data(), static_cast<int>(cookieKey_.size())) != 1) {
    // Without the system's random source, still a key no sender can read off the clock.
    std::random_device device;
    for (uint8_t& byte : cookieKey_) byte = static_cast<uint8_t>(device());
  }
}

bool PendingConnects::AdmitConnect(Source source, uint32_t connectId, size_t bytes, int64_t nowMs) {
  const uint64_t key = Key(source);
  auto it = bySource_.find(key);
  if (it != bySource_.end() &&
      std::find(it->second.connectIds.begin(), it->second.connectIds.end(), connectId) != it->second.connectIds.end()) {
    it->second.bytesIn += bytes;
    return true;
  }
  size_t& fromAddress = perAddress_[source.host];
  if (fromAddress >= limits_.perAddress || connects_ >= limits_.total) {
    if (fromAddress == 0) perAddress_.erase(source.host);
    return false;
  }
  if (it == bySource_.end()) {
    it = bySource_.emplace(key, Pending{.since = nowMs}).first;
    order_.emplace_back(nowMs, key);
  }
  it->second.connectIds.push_back(connectId);
  it->second.bytesIn += bytes;
  ++fromAddress;
  ++connects_;
  return true;
}

void PendingConnects::NoteIncoming(Source source, size_t bytes) {
  const auto it = bySource_.find(Key(source));
  if (it != bySource_.end()) it->second.bytesIn += bytes;
}

bool PendingConnects::Answer(Source source, uint16_t echoed) {
  const bool right = echoed == CookieOf(source);
  const auto it = bySource_.find(Key(source));
  if (it == bySource_.end()) return right;
  if (it->second.misanswered || !right) {
    it->second.misanswered = true;
    return false;
  }
  Forget(it->first);
  return true;
}

uint16_t PendingConnects::CookieOf(Source source) const {
  const uint8_t place[6] = {static_cast<uint8_t>(source.host >> 24), static_cast<uint8_t>(source.host >> 16),
                            static_cast<uint8_t>(source.host >> 8),  static_cast<uint8_t>(source.host),
                            static_cast<uint8_t>(source.port >> 8),  static_cast<uint8_t>(source.port)};
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), cookieKey_.data(), static_cast<int>(cookieKey_.size()), place, sizeof place, mac, &length);
  return static_cast<uint16_t>(mac[0] << 8 | mac[1]);
}

bool PendingConnects::AllowAnswer(Source source, size_t bytes) {
  const auto it = bySource_.find(Key(source));
  if (it == bySource_.end()) return true;
  if (it->second.bytesOut + bytes > it->second.bytesIn) return false;
  it->second.bytesOut += bytes;
  return true;
}

bool PendingConnects::IsPending(Source source) const { return bySource_.count(Key(source)) != 0; }

std::vector<PendingConnects::Source> PendingConnects::Expire(int64_t nowMs) {
  std::vector<Source> expired;
  while (!order_.empty() && nowMs - order_.front().first >= limits_.timeoutMs) {
    const auto [since, key] = order_.front();
    order_.pop_front();
    const auto it = bySource_.find(key);
    if (it == bySource_.end() || it->second.since != since) continue;
    expired.push_back({static_cast<uint32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)});
    Forget(key);
  }
  return expired;
}

size_t PendingConnects::PendingFromAddress(uint32_t host) const {
  const auto it = perAddress_.find(host);
  return it == perAddress_.end() ? 0 : it->second;
}

void PendingConnects::Forget(uint64_t key) {
  const auto it = bySource_.find(key);
  if (it == bySource_.end()) return;
  const auto host = static_cast<uint32_t>(key >> 16);
  const size_t count = it->second.connectIds.size();
  connects_ -= count;
  const auto address = perAddress_.find(host);
  if (address != perAddress_.end()) {
    address->second -= std::min(address->second, count);
    if (address->second == 0) perAddress_.erase(address);
  }
  bySource_.erase(it);
}

}  // namespace orv::relay_server
