// Acknowledgements that wait to ride along with the next datagram to their address.
//
// ENet acknowledges a reliable command in a datagram of its own as soon as it reads it,
// before the program has seen the command. For a relay that is one datagram out for every
// event in, beside the event it forwards to the room mate, while the room mate's own next
// event goes back the same way a few milliseconds later. Held back for a short while, the
// acknowledgements leave inside that datagram instead: the relay sends about half as many
// datagrams, and no event waits, since only the acknowledgements are held.
//
// The cost falls on the sender's measure of the round trip, which grows by up to the hold:
// ENet sizes its resend time-out from it, so a lost event is resent that much later.
//
// Works on ENet's datagrams as the socket sees them, without a checksum (a host with one
// must not use this). Holds at most one datagram of kMostMergedBytes per peer the host
// sends to, for at most the hold. One per socket, on the thread that owns its host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

#include <enet/enet.h>

namespace orv::relay_server {

class AcknowledgementHold {
 public:
  // Every peer accepts a datagram of this size, whatever MTU it agreed on.
  static constexpr size_t kMostMergedBytes = ENET_PROTOCOL_MINIMUM_MTU;

  struct Released {
    uint32_t host = 0;  // as in ENetAddress
    uint16_t port = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
  };

  explicit AcknowledgementHold(int64_t holdUs) : holdUs_(holdUs) {}

  // Offers a datagram about to go to host:port at nowUs. When it carries nothing but
  // acknowledgements it is held (true: it must not be sent now); release(Released) is
  // first handed what was held for the same peer if the two do not fit in one. Otherwise
  // what is held for the same peer is appended to it when it fits within capacity and
  // kMostMergedBytes, and length grows.
  using Release = std::function<void(const Released&)>;
  bool Offer(uint32_t host, uint16_t port, uint8_t* data, size_t& length, size_t capacity, int64_t nowUs,
             const Release& release);

  // Hands release(Released) each held datagram whose time came by nowUs, or every one with
  // all; each is forgotten once handed over, and its bytes are valid only during the call.
  void ReleaseDue(int64_t nowUs, bool all, const Release& release);

  size_t HeldCount() const { return held_.size(); }

 private:
  struct Held {
    uint16_t length = 0;
    int64_t dueUs = 0;
    std::array<uint8_t, kMostMergedBytes> data{};
  };
  // The address and the header's peer and session bits: a datagram with other bits is for
  // another peer, or for an earlier connection of the same one.
  static uint64_t Key(uint32_t host, uint16_t port, uint16_t peer) {
    return static_cast<uint64_t>(host) << 32 | static_cast<uint64_t>(port) << 16 | peer;
  }
  void Hold(Held& slot, uint64_t key, const uint8_t* data, size_t length, int64_t nowUs);

  int64_t holdUs_;
  std::unordered_map<uint64_t, Held> held_;
  std::deque<std::pair<uint64_t, int64_t>> due_;  // in the order held, so in order of time
};

}  // namespace orv::relay_server
