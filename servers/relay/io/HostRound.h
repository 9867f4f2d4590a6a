// One round of service of a busy ENet host.
//
// A call of enet_host_service reads at most 256 datagrams from the host's socket. A relay
// that calls it once a round of a millisecond or more reads at most 256 datagrams a round,
// while a thousand rooms send it about 240 a millisecond: one slow round leaves a backlog
// the next rounds cannot take, and the socket's buffer overflows. So while a call read
// that many, the round serves the host again.
//
// A call also stops reading at the first connection it completes or ends: ENet hands a
// connect or a disconnect over the moment its reading (or its time-outs) meet one, and
// leaves every datagram behind it waiting. Under a stream of handshakes, or of closes a
// peer acknowledges, each round would then read a few datagrams, and everyone's traffic
// would queue behind them for tens of milliseconds. So a call ended that way is followed
// by another too.
#pragma once

#include <enet/enet.h>

#include <cstdint>

namespace orv::relay_server {

// The most datagrams one enet_host_service call reads (ENet 1.3's receive loop).
inline constexpr uint32_t kDatagramsPerServiceCall = 256;

// How many passes one round makes at most, of each kind.
struct RoundPasses {
  // Passes that read a whole service call's worth of datagrams.
  int full = 0;
  // Passes made again after one that ENet ended early on a connect or a disconnect.
  int afterCutShort = 0;
};

// Serves host: ENet's input and output, then every event it produced, each handed to
// onEvent(const ENetEvent&), then afterPass(), which must do what has to happen before the
// host is served again. Repeats while a pass read kDatagramsPerServiceCall datagrams or
// was cut short by a connect or a disconnect, up to the passes of each kind allowed.
// Returns the passes made, or -1 when ENet reported a failure of its socket (after the
// events before it were handed on). Never blocks.
template <typename OnEvent, typename AfterPass>
int ServeRound(ENetHost* host, RoundPasses most, OnEvent onEvent, AfterPass afterPass) {
  int full = 0, again = 0;
  for (int pass = 1;; ++pass) {
    const uint32_t receivedBefore = host->totalReceivedPackets;
    ENetEvent event;
    int result = enet_host_service(host, &event, 0);
    // Received packets are only handed over once the reading is done; a connect or a
    // disconnect as the first event may have ended it early.
    const bool endedOnConnection = result > 0 && event.type != ENET_EVENT_TYPE_RECEIVE;
    while (result > 0) {
      onEvent(event);
      result = enet_host_check_events(host, &event);
    }
    afterPass();
    if (result < 0) return -1;
    if (host->totalReceivedPackets - receivedBefore >= kDatagramsPerServiceCall) {
      if (++full >= most.full) return pass;
    } else if (!endedOnConnection || ++again > most.afterCutShort) {
      return pass;
    }
  }
}

}  // namespace orv::relay_server
