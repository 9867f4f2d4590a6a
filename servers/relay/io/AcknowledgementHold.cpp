/*
 * Holds back datagrams that carry nothing but ENet acknowledgements, so that they travel inside a
 * later datagram with the same key. Offer either takes a datagram, returning true, or leaves it to
 * the caller, perhaps lengthened by what was waiting. What finds no datagram to join goes out
 * through ReleaseDue once its time is up. held_ has the waiting bytes by key, and due_ the order
 * of their deadlines.
 */
#include "servers/relay/io/AcknowledgementHold.h"

#include <algorithm>
#include <cstring>

namespace orv::relay_server {
namespace {

constexpr size_t kAcknowledgementHeaderBytes = 2;

// Whether data holds acknowledgements only, under a header without flags.
bool AcknowledgementsOnly(const uint8_t* data, size_t length) {
  if (length < kAcknowledgementHeaderBytes + sizeof(ENetProtocolAcknowledge)) return false;
  const uint16_t header = static_cast<uint16_t>(data[0] << 8 | data[1]);
  // A sent time would put two more bytes before the first command, and compression would hide the
  // commands.
  if ((header & ENET_PROTOCOL_HEADER_FLAG_MASK) != 0) return false;
  if ((length - kAcknowledgementHeaderBytes) % sizeof(ENetProtocolAcknowledge) != 0) return false;
  // Acknowledgements have one fixed size, so two make 2 + 2 * 8 = 18 bytes.
  for (size_t at = kAcknowledgementHeaderBytes; at < length; at += sizeof(ENetProtocolAcknowledge)) {
    if (data[at] != ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) return false;
  }
  return true;
}

}  // namespace

bool AcknowledgementHold::Offer(uint32_t host, uint16_t port, uint8_t* data, size_t& length, size_t capacity,
                                int64_t nowUs, const Release& release) {
  if (length < kAcknowledgementHeaderBytes) return false;
  const uint16_t header = static_cast<uint16_t>(data[0] << 8 | data[1]);
  // One address may carry several peers (one program, one socket): each holds its own.
  const uint64_t key = Key(host, port, header & ~ENET_PROTOCOL_HEADER_FLAG_MASK);
  const auto it = held_.find(key);
  if (!AcknowledgementsOnly(data, length)) {
    // Plain commands cannot follow a compressed body; what is held then keeps waiting for its
    // deadline.
    if (it == held_.end() || (header & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) return false;
    Held& waiting = it->second;
    const size_t commands = waiting.length - kAcknowledgementHeaderBytes;
    if (length + commands > std::min(capacity, kMostMergedBytes)) return false;
    // Only the commands are copied, as the datagram's own header serves for both: 40 bytes joined
    // by a held 18 become 56.
    std::memcpy(data + length, waiting.data.data() + kAcknowledgementHeaderBytes, commands);
    length += commands;
    held_.erase(it);
    return false;
  }
  if (length > kMostMergedBytes) return false;
  if (it == held_.end()) {
    Hold(held_[key], key, data, length, nowUs);
    return true;
  }
  Held& waiting = it->second;
  const size_t commands = length - kAcknowledgementHeaderBytes;
  if (waiting.length + commands <= kMostMergedBytes) {
    std::memcpy(waiting.data.data() + waiting.length, data + kAcknowledgementHeaderBytes, commands);
    // The deadline stays that of the first datagram held, so a steady stream of acknowledgements
    // cannot postpone it.
    waiting.length = static_cast<uint16_t>(waiting.length + commands);
    return true;
  }
  // The new datagram takes the place before the old one goes: release may reuse data.
  const Held old = waiting;
  Hold(waiting, key, data, length, nowUs);
  release(Released{host, port, old.data.data(), old.length});
  return true;
}

void AcknowledgementHold::Hold(Held& slot, uint64_t key, const uint8_t* data, size_t length, int64_t nowUs) {
  slot.length = static_cast<uint16_t>(length);
  slot.dueUs = nowUs + holdUs_;
  std::memcpy(slot.data.data(), data, length);
  due_.emplace_back(key, slot.dueUs);
}

void AcknowledgementHold::ReleaseDue(int64_t nowUs, bool all, const Release& release) {
  // Looking at the front is enough while nowUs never runs backwards, as each entry is due holdUs_
  // after it was added.
  while (!due_.empty() && (all || due_.front().second <= nowUs)) {
    const auto [key, dueUs] = due_.front();
    due_.pop_front();
    const auto it = held_.find(key);
    // Joined to a datagram already, or held anew since, with a time of its own.
    if (it == held_.end() || it->second.dueUs != dueUs) continue;
    // The bytes belong to the entry erased next, so release must be done with them when it
    // returns.
    release(Released{static_cast<uint32_t>(key >> 32), static_cast<uint16_t>(key >> 16), it->second.data.data(),
                     it->second.length});
    held_.erase(it);
  }
}

}  // namespace orv::relay_server
