// Connects forged in another address's name, against the real connects of that address,
// for the hostile test of the relay's pending places and for the load benchmark.
//
// On loopback every 127.x.y.z is this machine, so a sender bound to 127.0.0.2 writes as
// that address does; one that never reads what comes back plays a forger who cannot see
// the answers sent to the address it wears.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/relay/RelayProcess.h"

// Sends ENet connects to the loopback port from sockets bound to the addresses in turn,
// each with a connect id of its own, at bytesPerSecond on its own thread until destroyed;
// reads nothing.
class ConnectForger {
 public:
  ConnectForger(const std::vector<std::string>& addresses, uint16_t port, size_t bytesPerSecond);
  ~ConnectForger();
  ConnectForger(const ConnectForger&) = delete;
  ConnectForger& operator=(const ConnectForger&) = delete;

  bool Ok() const { return !sockets_.empty(); }
  size_t ConnectsSent() const { return sent_.load(); }

 private:
  void Run(uint16_t port, size_t bytesPerSecond);

  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

// Real connects, one after the other, each from a new ENet host bound to address (as a
// game makes one), to the relay's port.
struct RealConnects {
  int tried = 0;
  int failed = 0;                  // not counted connected by the relay within the time-out
  std::vector<double> connectedMs; // from the connect until the relay's log says so
};
// A connect counts when the relay logs it connected, that is once the relay has taken the
// acknowledgement of its answer.
RealConnects MakeRealConnects(const RelayProcess& relay, uint16_t port, const std::string& address, int count,
                              std::chrono::milliseconds timeout);
