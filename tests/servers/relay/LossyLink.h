// A slow, lossy link on loopback between clients and a relay's ports: every datagram to
// one of the relay's ports, and every answer, waits the same delay in a proxy, and those
// the link's loss rule names are lost. Each client gets a socket of its own towards the
// relay, so that answers find their way back. The relay's load benchmark plays it too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <netinet/in.h>

class LossyLink {
 public:
  struct Datagram {
    size_t flow = 0;       // a client's socket towards one port, numbered from 0 as they first send
    bool toRelay = false;  // from the client, or an answer to it
    size_t index = 0;      // its number among the flow's datagrams that way, from 0
    int64_t sinceFirstMs = 0;  // since the flow's first datagram reached the link
  };
  // True for a datagram the link loses.
  using LossRule = std::function<bool(const Datagram&)>;
  // lossPercent of each flow's datagrams each way, drawn from seed: a flow loses the same
  // datagrams whatever the other flows do.
  static LossRule Seeded(uint64_t seed, int lossPercent);

  // With ownAddresses, flow n reaches the relay from 127.0.0.(10 + n), as players on
  // links of their own do; otherwise every flow comes from 127.0.0.1.
  LossyLink(const std::vector<uint16_t>& targets, int oneWayDelayMs, LossRule lost, bool ownAddresses = false);
  ~LossyLink();
  LossyLink(const LossyLink&) = delete;
  LossyLink& operator=(const LossyLink&) = delete;

  // The proxy's port for the relay's port target; target itself when it has none.
  uint16_t PortFor(uint16_t target) const;

 private:
  struct Front {
    int fd;
    uint16_t target;
    uint16_t port;
  };
  struct Flow {
    int upstream;
    size_t front;
    sockaddr_in client;
    size_t number;
    int64_t firstUs;
    size_t toRelay = 0;
    size_t fromRelay = 0;
  };
  struct Queued {
    int64_t dueUs;
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };

  void Serve();
  Flow* FlowOf(size_t front, const sockaddr_in& client);

  int64_t delayUs_;
  LossRule lost_;
  bool ownAddresses_;
  std::vector<Front> fronts_;
  std::map<uint64_t, Flow> flows_;
  std::deque<Queued> queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
