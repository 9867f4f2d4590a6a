// One idle round of a relay host's ENet service and flush, with N connections open, on a
// peer table of the relay's default size. The baseline shows ENet the whole table, as
// before; the fitted run shows it only the slots in use and a round's worth of connects.
// The difference is what every round costs a relay whatever it carries. A busy relay's
// round goes through megabytes of packets, so each round here starts with the table out of
// the caches. Measured in CPU time, so the ratio holds on a busy machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/transport/EnetHost.h"
#include "servers/relay/io/PeerWindow.h"
#include "servers/relay/RelayConfig.h"

using namespace orv::relay_server;

using orv::transport::EnetHost;

namespace {

constexpr size_t kPeersPerClientHost = 1000;

// A relay-sized host with connections open from client hosts on loopback.
struct OpenConnections {
  std::unique_ptr<EnetHost> server;
  std::vector<std::unique_ptr<EnetHost>> clients;

  explicit OpenConnections(size_t count) {
    orv::transport::EnsureEnetInitialised();
    server = EnetHost::Listen("127.0.0.1", 0, RelaySlotsPerRole(RelayConfig{}), 4096);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = server->Port();
    for (size_t opened = 0; opened < count; opened += kPeersPerClientHost) {
      clients.push_back(EnetHost::Outgoing(kPeersPerClientHost, 4096));
      for (size_t i = opened; i < count && i < opened + kPeersPerClientHost; ++i) {
        enet_host_connect(clients.back()->get(), &address, 1, 0);
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server->get()->connectedPeers < count && std::chrono::steady_clock::now() < deadline) ServeClients(1);
  }

  // Keeps the clients answering the server's pings, so that nobody times out.
  void ServeClients(int waitMs) {
    ENetEvent event;
    for (auto& client : clients) {
      while (enet_host_service(client->get(), &event, 0) > 0) {
      }
    }
    enet_host_service(server->get(), &event, static_cast<uint32_t>(waitMs));
    while (enet_host_check_events(server->get(), &event) > 0) {
    }
  }
};

void ServiceRounds(benchmark::State& state, bool fitted) {
  OpenConnections open(static_cast<size_t>(state.range(0)));
  if (open.server->get()->connectedPeers < static_cast<size_t>(state.range(0))) {
    state.SkipWithError("the connections did not open");
    return;
  }
  PeerWindow window(open.server->get());
  ENetHost* host = open.server->get();
  int64_t rounds = 0;
  std::vector<uint8_t> otherWork(16 << 20);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < otherWork.size(); i += 64) otherWork[i] = static_cast<uint8_t>(otherWork[i] + 1);
    state.ResumeTiming();
    ENetEvent event;
    enet_host_service(host, &event, 0);
    while (enet_host_check_events(host, &event) > 0) {
    }
    enet_host_flush(host);
    if (fitted) window.Fit();
    if (++rounds % 256 == 0) {
      state.PauseTiming();
      open.ServeClients(0);
      state.ResumeTiming();
    }
  }
  state.counters["slots walked"] = static_cast<double>(host->peerCount);
}

void BM_WholeTable(benchmark::State& state) { ServiceRounds(state, false); }
void BM_FittedWindow(benchmark::State& state) { ServiceRounds(state, true); }

}  // namespace

BENCHMARK(BM_WholeTable)->Arg(200)->Arg(2000);
BENCHMARK(BM_FittedWindow)->Arg(200)->Arg(2000);
BENCHMARK_MAIN();
