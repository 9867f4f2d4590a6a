// How much of an ENet host's peer table ENet walks. ENet visits every slot of the table
// several times a round (sending, acknowledging, timing out), used or not, and a relay
// sized for thousands of connections spent most of a busy round there, a cache miss per
// slot. ENet gives a new connection the lowest free slot, so the slots in use sit at the
// bottom of the table: ENet is shown the table only up to just above the highest slot in
// use, with room for every connect a round can bring, and the whole table again before the
// host is destroyed.
#pragma once

#include <enet/enet.h>

#include <cstddef>

namespace orv::relay_server {

class PeerWindow {
 public:
  // ENet reads at most this many datagrams in one service call, so no more connects than
  // this arrive between two fittings.
  static constexpr size_t kConnectsPerRound = 256;

  explicit PeerWindow(ENetHost* host) : host_(host), slots_(host->peerCount) {}
  ~PeerWindow() { Restore(); }
  PeerWindow(const PeerWindow&) = delete;
  PeerWindow& operator=(const PeerWindow&) = delete;

  // After a round of service: fits the window to the slots in use. Never hides a slot
  // that is not free, so no connection or handshake is affected.
  void Fit();
  // Shows ENet the whole table again.
  void Restore() { host_->peerCount = slots_; }
  size_t Shown() const { return host_->peerCount; }

 private:
  ENetHost* host_;
  size_t slots_;
};

}  // namespace orv::relay_server
