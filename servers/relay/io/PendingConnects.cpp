/*
 * Holds each unanswered connect once in the list arrivals_, while bySource_ and byAddress_ keep
 * iterators into that list, so the three must change together: AdmitConnect adds to all of them
 * and Drop removes from all of them. The connects of a source share one entry with its byte
 * counts, which AdmitConnect and NoteIncoming fill and AllowAnswer and TakeWithheld spend. Answer
 * ends the pending state on the right cookie and Expire ends it by age.
 */
#include "servers/relay/io/PendingConnects.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <random>
#include <utility>

namespace orv::relay_server {
namespace {

// A handshake's answer, as sent to a pending source, is ENet's header and its verify
// (48 bytes); nothing larger is kept.
constexpr size_t kMostWithheldBytes = 64;

}  // namespace

PendingConnects::PendingConnects(const PendingConnectLimits& limits) : limits_(limits) {
  if (RAND_bytes(cookieKey_.data(), static_cast<int>(cookieKey_.size())) != 1) {
    // Without the system's random source, still a key no sender can read off the clock.
    std::random_device device;
    for (uint8_t& byte : cookieKey_) byte = static_cast<uint8_t>(device());
  }
}

std::optional<PendingConnects::Connect> PendingConnects::AdmitConnect(Source source, uint32_t connectId, size_t bytes,
                                                                     int64_t nowMs, bool hostFull) {
  const uint64_t key = Key(source);
  auto it = bySource_.find(key);
  if (it != bySource_.end()) {
    // A repeated connect pays for resending the answer too, though it takes no new place and keeps
    // its first arrival time.
    it->second.bytesIn += bytes;
    for (const Arrivals::iterator arrival : it->second.connects) {
      if (arrival->connect.connectId == connectId) return std::nullopt;
    }
    // Kept for an earlier connect: it would end the new one at its sender.
    it->second.withheld.clear();
  }
  std::optional<Connect> gaveWay;
  const auto address = byAddress_.find(source.host);
  if (address != byAddress_.end() && address->second.size() >= limits_.perAddress) {
    gaveWay = address->second.front()->connect;
    // One place is enough: making way within the address shrinks the whole table as well, so the
    // oldest of all need not go too.
    Drop(address->second.front());
  } else if (!arrivals_.empty() && (arrivals_.size() >= limits_.total || hostFull)) {
    gaveWay = arrivals_.front().connect;
    Drop(arrivals_.begin());
  }
  // Found again: the source itself may have given way with its only connect.
  it = bySource_.find(key);
  // An entry that survived has counted these bytes above; a fresh one starts with them.
  if (it == bySource_.end()) it = bySource_.emplace(key, Pending{.bytesIn = bytes}).first;
  // Appending keeps the list in order of age, which Expire needs to stop at the first connect
  // still young enough, so nowMs must not run backwards between calls.
  const Arrivals::iterator arrival = arrivals_.insert(arrivals_.end(), {{source, connectId}, nowMs});
  it->second.connects.push_back(arrival);
  byAddress_[source.host].push_back(arrival);
  return gaveWay;
}

void PendingConnects::NoteIncoming(Source source, size_t bytes) {
  const auto it = bySource_.find(Key(source));
  if (it != bySource_.end()) it->second.bytesIn += bytes;
}

bool PendingConnects::Answer(Source source, uint16_t echoed) {
  const bool right = echoed == CookieOf(source);
  const auto it = bySource_.find(Key(source));
  // The cookie is computed, not stored, so a repeated acknowledgement from a source already
  // answered still passes.
  if (it == bySource_.end()) return right;
  // The flag belongs to the source's entry: a new connect that joins the entry before the older
  // ones are gone is refused too, even with the right cookie.
  if (it->second.misanswered || !right) {
    it->second.misanswered = true;
    return false;
  }
  // Forget takes the key by value, because the entry that holds it is erased on the way.
  Forget(it->first);
  return true;
}

// HMAC-SHA256 over the address and port, cut to its first two bytes: a mac that starts with 0x12
// 0x34 gives 0x1234.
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
  // With 100 bytes in, two answers of 48 may go out (96), but a third (144) is refused.
  if (it->second.bytesOut + bytes > it->second.bytesIn) return false;
  it->second.bytesOut += bytes;
  // A newer answer went out in its place.
  it->second.withheld.clear();
  return true;
}

void PendingConnects::Withhold(Source source, const uint8_t* data, size_t length) {
  const auto it = bySource_.find(Key(source));
  if (it == bySource_.end() || it->second.misanswered || length > kMostWithheldBytes) return;
  it->second.withheld.assign(data, data + length);
}

std::vector<uint8_t> PendingConnects::TakeWithheld(Source source) {
  const auto it = bySource_.find(Key(source));
  if (it == bySource_.end() || it->second.misanswered || it->second.withheld.empty()) return {};
  Pending& pending = it->second;
  // The answer stays kept here, to be tried again once more bytes have come in.
  if (pending.bytesOut + pending.withheld.size() > pending.bytesIn) return {};
  pending.bytesOut += pending.withheld.size();
  // The exchange leaves nothing kept, so the same copy is not handed out twice.
  return std::exchange(pending.withheld, {});
}

bool PendingConnects::IsPending(Source source) const { return bySource_.count(Key(source)) != 0; }

std::vector<PendingConnects::Connect> PendingConnects::Expire(int64_t nowMs) {
  std::vector<Connect> expired;
  // With a time-out of 5000, a connect noted at 1000 goes at 6000 exactly.
  while (!arrivals_.empty() && nowMs - arrivals_.front().since >= limits_.timeoutMs) {
    expired.push_back(arrivals_.front().connect);
    Drop(arrivals_.begin());
  }
  return expired;
}

size_t PendingConnects::PendingFromAddress(uint32_t host) const {
  const auto it = byAddress_.find(host);
  return it == byAddress_.end() ? 0 : it->second.size();
}

// The list node goes last: both indexes find their entry by comparing it with this iterator, which
// is no longer valid once the node is erased. Iterators to the other nodes stay valid.
void PendingConnects::Drop(Arrivals::iterator arrival) {
  const Source source = arrival->connect.source;
  const auto address = byAddress_.find(source.host);
  if (address != byAddress_.end()) {
    std::erase(address->second, arrival);
    if (address->second.empty()) byAddress_.erase(address);
  }
  const auto it = bySource_.find(Key(source));
  if (it != bySource_.end()) {
    std::erase(it->second.connects, arrival);
    if (it->second.connects.empty()) bySource_.erase(it);
  }
  arrivals_.erase(arrival);
}

void PendingConnects::Forget(uint64_t key) {
  const auto it = bySource_.find(key);
  if (it == bySource_.end()) return;
  // Dropping the last of them erases the entry itself.
  const std::vector<Arrivals::iterator> connects = it->second.connects;
  for (const Arrivals::iterator arrival : connects) Drop(arrival);
}

}  // namespace orv::relay_server
