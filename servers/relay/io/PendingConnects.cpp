#include "servers/relay/io/PendingConnects.h"

#include <algorithm>
#include <random>

namespace orv::relay_server {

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
    it = bySource_.emplace(key, Pending{.since = nowMs, .cookie = NewCookie()}).first;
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

uint16_t PendingConnects::Cookie(Source source, uint16_t sentTime) {
  const auto it = bySource_.find(Key(source));
  if (it == bySource_.end()) return sentTime;
  it->second.sentTime = sentTime;
  return it->second.cookie;
}

bool PendingConnects::Answer(Source source, std::optional<uint16_t> echoed, uint16_t& sentTime) {
  const auto it = bySource_.find(Key(source));
  if (it == bySource_.end()) return true;
  Pending& pending = it->second;
  if (pending.misanswered || !echoed) return false;
  if (*echoed != pending.cookie) {
    pending.misanswered = true;
    return false;
  }
  sentTime = pending.sentTime;
  Forget(it->first);
  return true;
}

uint16_t PendingConnects::NewCookie() {
  // The system's random source: a sender that sees the cookies of its own handshakes
  // learns nothing of another's.
  thread_local std::random_device device;
  return static_cast<uint16_t>(device());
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
