// The servers relay_load_bench loads, as real processes on loopback: echo servers for the
// baselines, or orvessa-relay with every role in one process or split into a master, a
// name server and several game servers.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/servers/relay/CpuQuota.h"
#include "bench/relay/LoadBots.h"
#include "testkit/ChildProcess.h"
#include "tests/servers/relay/RelayProcess.h"

// RelayGuardedBefore: a --before build with the limits of RelayGuarded, for floods.
enum class ServerKind { BareEcho, BatchedEcho, RelayBefore, Relay, RelayAdmitting, RelayGuarded, RelayGuardedBefore };

// What the servers are started from: this program, this build's relay, and optionally
// another build's relay to compare with.
struct Binaries {
  std::string self;
  std::string before;
};

// How the servers of a step are laid out on the machine.
struct Layout {
  // 0: one relay process with every role (or one echo server); N: a master, a name server
  // and N game-server processes (or N echo servers, each taking every Nth room).
  int gameServers = 0;
  // The CPUs the server processes (relay or echo) may run on; empty: any, as the system
  // places them.
  std::vector<int> serverCpus = {0};
  // Options of the step itself, given to this build's relay processes and a --before
  // build's alike, after the step's limits.
  std::vector<std::string> stepOptions;
  // Options given to this build's relay processes after those, not to a --before build: a
  // setting measured against the same relay without it, in the same run.
  std::vector<std::string> relayOptions;
  // The CPU quota every relay process runs under, this build's and a --before build's;
  // null: none.
  const CpuQuota* relayQuota = nullptr;
  // Two or more: the bots run in one process per CPU listed, each pinned to it; otherwise
  // in the benchmark's own thread.
  std::vector<int> botProcessCpus;
};

// A process whose CPU time a step reports, with the port its players' events went to.
struct MeasuredProcess {
  std::string label;
  pid_t pid = -1;
  uint16_t gamePort = 0;  // 0 for a process that carries no events (the master)
};

class LoadServers {
 public:
  LoadServers() = default;
  ~LoadServers();
  LoadServers(const LoadServers&) = delete;
  LoadServers& operator=(const LoadServers&) = delete;

  // Starts the servers and, when split, waits until the master has heard from every game
  // server. False, with the reason on stderr, when one did not start.
  bool Start(const Binaries& binaries, ServerKind kind, const Layout& layout);
  BotTarget Target() const;
  std::vector<MeasuredProcess> Processes() const;
  // The relay process with every role, for the flooding client; null when split or echo.
  const RelayProcess* WholeRelay() const;
  // Every relay process's log so far, one after the other.
  std::string RelayLogs() const;
  void Stop();

 private:
  bool StartEcho(const Binaries& binaries, bool batched, const std::vector<int>& cpus);
  bool StartRelay(const std::string& binary, const std::vector<std::string>& args, const std::vector<int>& cpus);

  std::vector<std::unique_ptr<ChildProcess>> echoes_;
  std::vector<uint16_t> echoPorts_;
  std::vector<std::unique_ptr<RelayProcess>> relays_;  // the master (or the whole relay) first
  std::unique_ptr<KeyFile> key_;
  const CpuQuota* relayQuota_ = nullptr;
};

// Keeps a process's main thread (0: the calling thread) on the given CPUs, or lets it run
// on every CPU when cpus is empty. False when the system refuses (a CPU it does not have).
bool PinToCpus(pid_t pid, const std::vector<int>& cpus);

// The internal modes of the benchmark's own program.
// A baseline server: echoes every ENet packet to its sender until SIGTERM.
int RunEchoServer(bool batched);
// What a hostile client of --flood does.
enum class FloodKind {
  Mixed,        // garbage, empty datagrams, half-open connects, room creations, oversize events
  Commands,     // one connected peer's datagrams packed with acknowledgements and pings
  Connections,  // one address opening connections to the master and game ports, as fast as it can
};
inline constexpr const char* kFloodKindNames[] = {"mixed", "commands", "connections"};

// The hostile client of --flood, until SIGTERM.
int RunHostileClient(FloodKind kind, uint16_t namePort, uint16_t masterPort, uint16_t gamePort);
// A hostile client started from self that floods the relay until stopped.
std::unique_ptr<ChildProcess> StartHostileClient(const std::string& self, const RelayProcess& relay, FloodKind kind);
