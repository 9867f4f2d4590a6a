// One round of service of a busy ENet host.
//
// A call of enet_host_service reads at most 256 datagrams from the host's socket. A relay
// that calls it once a round of a millisecond or more reads at most 256 datagrams a round,
// while a thousand rooms send it about 240 a millisecond: one slow round leaves a backlog
// the next rounds cannot take, and the socket's buffer overflows. So while a call read
// that many, the round serves the host again.
#pragma once

#include <enet/enet.h>

#include <cstdint>

namespace orv::relay_server {

// The most datagrams one enet_host_service call reads (ENet 1.3's receive loop).
inline constexpr uint32_t kDatagramsPerServiceCall = 256;

// Serves host: ENet's input and output, then every event it produced, each handed to
// onEvent(const ENetEvent&), then afterPass(), which must do what has to happen before the
// host is served again. Repeats while a pass read kDatagramsPerServiceCall datagrams, up to
// maxPasses passes. Returns the passes made, or -1 when ENet reported a failure of its
// socket (after the events before it were handed on). Never blocks.
template <typename OnEvent, typename AfterPass>
int ServeRound(ENetHost* host, int maxPasses, OnEvent onEvent, AfterPass afterPass) {
  for (int pass = 1;; ++pass) {
    const uint32_t receivedBefore = host->totalReceivedPackets;
    ENetEvent event;
    int result = enet_host_service(host, &event, 0);
    while (result > 0) {
      onEvent(event);
      result = enet_host_check_events(host, &event);
    }
    afterPass();
    if (result < 0) return -1;
    if (pass >= maxPasses || host->totalReceivedPackets - receivedBefore < kDatagramsPerServiceCall) return pass;
  }
}

}  // namespace orv::relay_server
