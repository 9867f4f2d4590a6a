// Commands a second from each connected peer of a host, counted before ENet reads them.
//
// Every command costs ENet work, an acknowledgement a walk of the peer's sent commands, a
// ping an answer, and a well-formed datagram may hold up to 32. One peer sending
// datagrams full of them as fast as its link allows took the relay's core from every
// other room. An honest player sends a few commands a frame: its events, the
// acknowledgements of its room mate's, a ping now and then, and after a loss ENet's
// resends of what its window holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::relay_server {

struct PeerCommandLimits {
  // Twenty a frame at 60 frames a second: about ten times what a player sends. Five
  // seconds of it may come at once: a game that was stopped for some seconds (a window
  // held by its title bar, a busy machine) acknowledges, when it comes back, every copy
  // of every event ENet resent to it meanwhile, thousands of commands in its first frame;
  // ENet's resends after a loss come at once too.
  uint32_t perSecond = 1200;
  static constexpr uint32_t kBurstSeconds = 5;
};

class PeerCommandRate {
 public:
  explicit PeerCommandRate(const PeerCommandLimits& limits) : limits_(limits) {}

  // Counts commands that arrived for slot, held by the connection connectId, at nowMs.
  // False when that connection is over its rate: the datagram must not reach ENet, and
  // its commands are not counted. A new connectId in a slot starts afresh.
  bool Admit(size_t slot, uint32_t connectId, size_t commands, int64_t nowMs);

 private:
  struct Slot {
    uint32_t connectId = 0;
    int64_t lastMs = 0;
    double allowance = 0;  // commands it may still send now
  };

  const PeerCommandLimits limits_;
  std::vector<Slot> slots_;
};

}  // namespace orv::relay_server
