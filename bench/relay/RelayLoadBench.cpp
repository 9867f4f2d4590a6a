// Load benchmark of orvessa-relay: bots in rooms of two, each sending 60 match events per
// second to its opponent through the relay, at growing room counts. The same bots against
// two echo servers in the same run give the baselines: a bare ENet echo, and an echo that
// moves its datagrams in batches as the relay does. The relay's added latency is its
// latency less the batched echo's. Every player asks the master for its place and ticket
// and then enters its room on the game server, as a game does.
//
// One relay process with every role runs pinned to CPU 0, the bots to CPU 1 (--server-cpus
// and --bot-cpus choose others), so that neither takes the other's core. With
// --game-servers N, the relay runs split as the deployment across machines does: a master,
// a name server and N game-server processes, which the master fills; the baseline is N
// batched echoes, each taking every Nth room. Nothing is pinned then unless asked: the
// processes and the bots share the machine's cores, so each process's CPU time per event
// is reported, the bots' own included, and what it implies for one core.
//
// With --before PATH, another build of the relay is measured in the same run, beside this
// one, for before/after figures. With --admission ROOMS (or FACTORx: that many times the
// most rooms this run carried at the goal), one more step asks one relay process with its
// default admission limits for that many rooms, started at --ramp rooms a second while the
// seated ones play: it reports the rooms admitted and refused as server full, the relay's
// log lines for them, and the admitted rooms' latency and losses against the batched echo
// carrying as many rooms.
//
// With --relay-cpu-share F, every relay process (this build's and a --before build's) runs
// under a CPU quota of F of one core, as in an operator's container: its capacity shrinks
// below what the bots can load, so that an admission step can ask for 1.5 times it.
//
// With --flood, this relay is measured in the same run at each room count (default 100):
// quietly, and then while each of three hostile clients floods it: a mixed flood of all
// three ports (garbage, empty datagrams and half-open connects from a raw socket;
// room-creation floods and oversize events from ENet peers), a connected peer's datagrams
// packed with acknowledgements and pings, and one address opening connections as fast as
// it can. Every run gives the relay the same limits; with --before, the older build runs
// each of them too, just before this one.
//
// With --squat, honest players walk the master's rooms one after another as the game does
// and go on to the game server, on this build's relay with its default limits (and a
// --before build's): quietly, and while a squatter walks the rooms on one master connection
// about 24 times a second, keeping every place it is given; and over a slow link, for the
// time a game takes from its ticket to its room.
//
// Options: relay_load_bench --help. Internal modes, started by the benchmark itself:
//        relay_load_bench --echo-server [--batched]        (a baseline server)
//        relay_load_bench --hostile KIND NAME MASTER GAME  (a flooding client)
//        relay_load_bench --bot-process ROOMS FIRST TARGET ENTRY RATE SECONDS FILE
//                                                          (a share of the bots)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/OptionTable.h"
#include "bench/relay/BotProcesses.h"
#include "bench/relay/LoadBots.h"
#include "bench/relay/LoadServers.h"
#include "bench/relay/MatchmakingSquat.h"
#include "bench/support/Measures.h"
#include "servers/relay/load/ThreadCoreTime.h"

using namespace orv::relay_server;

namespace {

constexpr char kServerNames[][8] = {"echo", "echo-b", "before", "relay", "relay", "relay", "before"};
// The latency goal: every event arrives, and the relay adds less than this at the 99th
// percentile over the batched echo carrying as many rooms.
constexpr double kAddedP99GoalMs = 5;

// UDP datagrams the system dropped for want of receive buffer space, machine-wide.
long long UdpReceiveBufferDrops() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number) {
      if (name == "RcvbufErrors") return std::stoll(number);
    }
  }
  return 0;
}

// The seconds a process's main thread (0: the calling thread) has waited for a core held
// by another, as Linux counts them; 0 where it does not.
double WaitedForCoreSeconds(pid_t pid) {
  std::ifstream file(pid == 0 ? std::string("/proc/thread-self/schedstat")
                              : "/proc/" + std::to_string(pid) + "/schedstat");
  std::string line;
  std::getline(file, line);
  const std::optional<CoreTime> time = ParseSchedStat(line);
  return time ? static_cast<double>(time->waitingUs) / 1e6 : 0;
}

// A process's share of one core while measured, the share of the time it waited for one,
// and the events it carried meanwhile.
struct ProcessUse {
  MeasuredProcess process;
  double core = 0;
  double waited = 0;
  int64_t events = 0;
};

struct Step {
  ServerKind kind = ServerKind::Relay;
  int rooms = 0;
  StepResult bots;
  std::vector<ProcessUse> servers;
  double serverCore = 0;  // every server process together
  double serverWaited = 0;  // the most any server process waited for a core, as a share of the time
  double botsCore = 0;
  double botsWaited = 0;
  double measuredSeconds = 0;
  int scrapes = 0;  // of the relay's metrics while the step ran
  std::string relayLogs;
};

// Scrapes a relay's metrics once a second while it lives, as a Prometheus server would.
class Scraper {
 public:
  explicit Scraper(int port) : thread_([this, port] {
    httplib::Client client("127.0.0.1", port);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
      lock.unlock();
      if (auto reply = client.Get("/metrics"); reply && reply->status == 200) ++scrapes_;
      lock.lock();
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopped_; });
    }
  }) {}
  ~Scraper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int Scrapes() const { return scrapes_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::atomic<int> scrapes_{0};
  std::thread thread_;
};

// The bots of a step: in this process's thread, or spread over processes.
class StepBots {
 public:
  StepBots(const Binaries& binaries, int rooms, const BotTarget& target, const Layout& layout) {
    if (layout.botProcessCpus.size() >= 2) {
      processes_ = std::make_unique<BotProcesses>(binaries.self, rooms, target, layout.botProcessCpus);
    } else {
      inProcess_ = std::make_unique<LoadBots>(rooms, target);
    }
  }
  bool Enter(int timeoutSec, double roomsPerSecond, int seconds) {
    if (processes_) return processes_->Enter(timeoutSec, roomsPerSecond, seconds);
    if (!inProcess_->Enter(timeoutSec, roomsPerSecond)) return false;
    inProcess_->Run(2000000, false);  // warm-up
    return true;
  }
  // Measures for seconds; what the bots themselves cost meanwhile goes to step.
  void Measure(int seconds, const std::function<void()>& begin, const std::function<void()>& end, Step& step) {
    std::vector<pid_t> pids = processes_ ? processes_->Pids() : std::vector<pid_t>{getpid()};
    if (processes_) {
      processes_->Measure();
      std::this_thread::sleep_for(std::chrono::seconds(2));  // their warm-up
    }
    std::vector<double> cpu, waited;
    for (pid_t pid : pids) {
      cpu.push_back(ProcessCpuSeconds(pid));
      waited.push_back(WaitedForCoreSeconds(processes_ ? pid : 0));
    }
    begin();
    const auto start = std::chrono::steady_clock::now();
    if (processes_) {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
    } else {
      inProcess_->Run(seconds * 1000000LL, true);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    end();
    for (size_t i = 0; i < pids.size(); ++i) {
      step.botsCore += (ProcessCpuSeconds(pids[i]) - cpu[i]) / elapsed;
      step.botsWaited =
          std::max(step.botsWaited, (WaitedForCoreSeconds(processes_ ? pids[i] : 0) - waited[i]) / elapsed);
    }
    step.measuredSeconds = elapsed;
  }
  StepResult Result() {
    if (processes_) return processes_->Result();
    inProcess_->Drain(1500000);
    return inProcess_->Result();
  }

 private:
  std::unique_ptr<LoadBots> inProcess_;
  std::unique_ptr<BotProcesses> processes_;
};

Step RunStep(const Binaries& binaries, int rooms, ServerKind kind, const Layout& layout, int seconds,
             double roomsPerSecond, std::optional<FloodKind> flood = std::nullopt, bool scrape = false) {
  Step step;
  step.kind = kind;
  step.rooms = rooms;
  LoadServers servers;
  if (!servers.Start(binaries, kind, layout)) return step;
  // From before the honest players connect until they are done.
  std::unique_ptr<ChildProcess> hostile;
  if (flood && servers.WholeRelay() != nullptr) {
    hostile = StartHostileClient(binaries.self, *servers.WholeRelay(), *flood);
  }
  std::unique_ptr<Scraper> scraper;
  if (scrape && servers.WholeRelay() != nullptr && servers.WholeRelay()->MetricsPort() > 0) {
    scraper = std::make_unique<Scraper>(servers.WholeRelay()->MetricsPort());
  }
  StepBots bots(binaries, rooms, servers.Target(), layout);
  const int entrySeconds = roomsPerSecond > 0 ? 60 + static_cast<int>(rooms / roomsPerSecond) : 60;
  if (bots.Enter(entrySeconds, roomsPerSecond, seconds)) {
    std::vector<ProcessUse> uses;
    long long dropsBefore = 0;
    bots.Measure(
        seconds,
        [&] {
          for (const MeasuredProcess& process : servers.Processes()) {
            uses.push_back({process, ProcessCpuSeconds(process.pid), WaitedForCoreSeconds(process.pid)});
          }
          dropsBefore = UdpReceiveBufferDrops();
        },
        [&] {
          for (ProcessUse& use : uses) {
            use.core = ProcessCpuSeconds(use.process.pid) - use.core;
            use.waited = WaitedForCoreSeconds(use.process.pid) - use.waited;
          }
        },
        step);
    for (ProcessUse& use : uses) {
      use.core /= step.measuredSeconds;
      use.waited /= step.measuredSeconds;
      step.serverWaited = std::max(step.serverWaited, use.waited);
    }
    step.bots = bots.Result();
    step.bots.bufferDrops = UdpReceiveBufferDrops() - dropsBefore;
    step.bots.ready = step.bots.failure.empty();
    for (ProcessUse& use : uses) {
      const auto carried = step.bots.receivedByPort.find(use.process.gamePort);
      if (use.process.gamePort != 0 && carried != step.bots.receivedByPort.end()) use.events = carried->second;
      step.serverCore += use.core;
    }
    step.servers = uses;
  } else {
    // Refusals seen before the entry gave up still say what went wrong.
    step.bots = bots.Result();
  }
  if (scraper) step.scrapes = scraper->Scrapes();
  if (hostile) hostile->Stop(SIGTERM);
  step.relayLogs = servers.RelayLogs();
  return step;
}

// "500,800": whole numbers from 0 up, comma-separated; nothing for anything else.
std::optional<std::vector<int>> ParseList(std::string_view text) {
  std::vector<int> values;
  for (size_t start = 0; start <= text.size();) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const char* end = text.data() + comma;
    int value = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, end, value);
    if (comma == start || error != std::errc() || stop != end || value < 0) return std::nullopt;
    values.push_back(value);
    start = comma + 1;
  }
  return values;
}

// A reader for a list option; with anyPinsNothing, "any" stands for the empty list of CPUs.
OptionReader ListOption(std::optional<std::vector<int>>& target, bool anyPinsNothing) {
  return [&target, anyPinsNothing](std::string_view text, std::string& mustBe) {
    mustBe = anyPinsNothing ? "comma-separated CPU numbers, or any" : "comma-separated counts";
    std::optional<std::vector<int>> values =
        anyPinsNothing && text == "any" ? std::optional<std::vector<int>>(std::vector<int>{}) : ParseList(text);
    if (!values) return false;
    target = std::move(values);
    return true;
  };
}

// A reader for a number above low and at most high.
OptionReader DecimalOption(double& target, double low, double high, const char* mustBeText) {
  return [&target, low, high, mustBeText](std::string_view text, std::string& mustBe) {
    mustBe = mustBeText;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || *end != '\0' || !(value > low && value <= high)) return false;
    target = value;
    return true;
  };
}

std::string CpusText(const std::vector<int>& cpus) {
  if (cpus.empty()) return "any CPU";
  std::string text = cpus.size() == 1 ? "CPU " : "CPUs ";
  for (size_t i = 0; i < cpus.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(cpus[i]);
  return text;
}

// The datagrams a relay logged as lost to a full receive buffer, on every port.
long long BufferDropsLogged(const std::string& logs) {
  const std::regex line(R"(port: the system dropped (\d+) datagram)");
  long long dropped = 0;
  for (auto it = std::sregex_iterator(logs.begin(), logs.end(), line); it != std::sregex_iterator(); ++it) {
    dropped += std::stoll((*it)[1]);
  }
  return dropped;
}

void PrintHeader(const char* serverColumn) {
  std::printf("%-6s %-7s %10s %10s %6s %6s %8s %8s %8s %9s %9s %10s %7s\n", "rooms", serverColumn, "sent", "received",
              "lost", "order", "p50 ms", "p99 ms", "max ms", "core use", "bots use", "udp drops", "waited");
}

void PrintRow(const Step& s) {
  const char* name = kServerNames[static_cast<int>(s.kind)];
  const StepResult& r = s.bots;
  if (!r.ready) {
    std::printf("%-6d %-7s could not seat every bot: %s (%lld rooms refused as server full)\n", s.rooms, name,
                r.failure.empty() ? "the servers did not start" : r.failure.c_str(), static_cast<long long>(r.Refused()));
    return;
  }
  std::printf("%-6d %-7s %10lld %10lld %6lld %6lld %8.2f %8.2f %8.2f %8.0f%% %8.0f%% %10lld %6.0f%%\n", s.rooms, name,
              static_cast<long long>(r.sent), static_cast<long long>(r.received),
              static_cast<long long>(r.sent - r.received), static_cast<long long>(r.outOfOrder), r.p50 / 1000.0,
              r.p99 / 1000.0, r.max / 1000.0, s.serverCore * 100, s.botsCore * 100, r.bufferDrops,
              std::max(s.serverWaited, s.botsWaited) * 100);
  if (r.refusedEvents > 0) {
    std::printf("       events refused by the relay for their rate: %lld\n", static_cast<long long>(r.refusedEvents));
  }
  if (r.disconnects > 0) std::printf("       bots disconnected: %lld\n", static_cast<long long>(r.disconnects));
  if (const long long lost = BufferDropsLogged(s.relayLogs); lost > 0) {
    std::printf("       datagrams the relay's full receive buffers dropped, by its log: %lld\n", lost);
  }
  std::fflush(stdout);
}

double AddedP99Ms(const Step& relay, const Step& echo) {
  return (static_cast<double>(relay.bots.p99) - echo.bots.p99) / 1000.0;
}

void PrintAdded(const char* name, const Step& relay, const Step& echo) {
  if (!relay.bots.ready || !echo.bots.ready) return;
  std::printf("       added by %s over echo-b: p50 %+.2f ms, p99 %+.2f ms\n", name,
              (static_cast<double>(relay.bots.p50) - echo.bots.p50) / 1000.0, AddedP99Ms(relay, echo));
}

// The rooms one core would carry at a cost of cpuPerEventUs for each event a player sends.
double RoomsPerCore(double cpuPerEventUs) { return 1e6 / (cpuPerEventUs * 2 * kEventsPerSecond); }

// The relay serves in rounds of at least a millisecond, so its CPU time follows the load
// and the cost of an event says what a whole core would carry. Rounds grow fuller as the
// load rises, so the estimate errs low.
void PrintCpuPerEvent(const char* name, const Step& relay, int seconds) {
  if (!relay.bots.ready || relay.bots.received == 0) return;
  const double cpuPerEventUs = relay.serverCore * seconds * 1e6 / static_cast<double>(relay.bots.received);
  std::printf("       %s CPU per event %.2f us: one core would carry about %.0f rooms\n", name, cpuPerEventUs,
              RoomsPerCore(cpuPerEventUs));
}

// Each process of a split relay, and the bots, which share the cores with it.
void PrintProcessUse(const Step& s, int seconds) {
  if (!s.bots.ready || s.servers.size() < 2) return;
  for (const ProcessUse& use : s.servers) {
    std::printf("       %-7s core use %5.1f%%", use.process.label.c_str(), use.core * 100);
    if (use.events > 0) {
      const double cpuPerEventUs = use.core * seconds * 1e6 / static_cast<double>(use.events);
      std::printf(", %lld events, CPU per event %.2f us: one core would carry about %.0f rooms",
                  static_cast<long long>(use.events), cpuPerEventUs, RoomsPerCore(cpuPerEventUs));
    }
    std::printf("\n");
  }
  const double botsPerEventUs = s.botsCore * seconds * 1e6 / static_cast<double>(std::max<int64_t>(1, s.bots.received));
  std::printf("       %-7s core use %5.1f%% on the same cores, CPU per event sent and received %.2f us\n", "bots",
              s.botsCore * 100, botsPerEventUs);
  // The game servers' work per room, and what the machine would carry without the bots
  // and with the master and name server as busy as they were.
  double gameCores = 0, otherCores = 0;
  for (const ProcessUse& use : s.servers) (use.events > 0 ? gameCores : otherCores) += use.core;
  if (gameCores <= 0) return;
  const double roomsPerCore = s.rooms / gameCores;
  const double cores = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("       game servers together: %.2f cores for %d rooms, %.0f rooms per core; this machine's %.0f cores "
              "without the bots would carry about %.0f rooms\n",
              gameCores, s.rooms, roomsPerCore, cores, (cores - otherCores) * roomsPerCore);
}

// Every event of every bot that kept its rate arrived, in order, with nobody thrown out.
bool Sustained(const StepResult& r, int rooms, int seconds) {
  const int64_t nominal = static_cast<int64_t>(rooms) * 2 * kEventsPerSecond * seconds;
  return r.ready && r.sent * 100 >= nominal * 95 && r.sent == r.received && r.outOfOrder == 0 && r.disconnects == 0;
}

// Only against a baseline that itself lost nothing: an echo that fell behind says the
// machine, not the relay, was the limit.
bool AtGoal(const Step& relay, const Step& echo, int seconds) {
  return Sustained(relay.bots, relay.rooms, seconds) && Sustained(echo.bots, echo.rooms, seconds) &&
         AddedP99Ms(relay, echo) < kAddedP99GoalMs;
}

// The honest rooms of a flood run enter at this rate rather than all at once: their bots
// share one address, whose connects past its pending ones at once would each take the place
// of its oldest, a bot's own.
constexpr double kFloodEntryRoomsPerSecond = 200;

// The same honest rooms on the same relay, quiet and flooded, one after the other; with a
// --before build, each run on it and then on this build.
int RunFloodComparison(const Binaries& binaries, const Layout& layout, const std::vector<int>& roomCounts,
                       int seconds) {
  std::printf("relay under a hostile flood: rooms of two, %d events/s per player, %d s measured per step\n",
              kEventsPerSecond, seconds);
  PrintHeader("run");
  std::vector<ServerKind> builds = {ServerKind::RelayGuarded};
  if (!binaries.before.empty()) builds.insert(builds.begin(), ServerKind::RelayGuardedBefore);
  const std::optional<FloodKind> runs[] = {std::nullopt, FloodKind::Mixed, FloodKind::Commands, FloodKind::Connections};
  bool held = true;
  for (int rooms : roomCounts) {
    // The honest bots share one address, which may hold their connections and open rooms
    // as fast as the default lets a whole server; the hostile addresses are held to as much.
    Layout step = layout;
    step.stepOptions = {"--connections-per-address", std::to_string(2 * rooms), "--new-rooms-per-second", "200"};
    std::vector<Step> quiet(builds.size());
    for (const std::optional<FloodKind>& flood : runs) {
      const std::string title =
          flood ? std::string("flooded (") + kFloodKindNames[static_cast<int>(*flood)] + ")" : std::string("quiet");
      std::printf("%s:\n", title.c_str());
      std::vector<Step> steps;
      for (size_t b = 0; b < builds.size(); ++b) {
        steps.push_back(RunStep(binaries, rooms, builds[b], step, seconds, kFloodEntryRoomsPerSecond, flood));
        const Step& run = steps.back();
        PrintRow(run);
        if (!flood) {
          quiet[b] = run;
          continue;
        }
        if (quiet[b].bots.ready && run.bots.ready && quiet[b].bots.p50 > 0 && quiet[b].bots.p99 > 0) {
          std::printf("       flooded / quiet: p50 x%.2f, p99 x%.2f, events lost %lld / %lld\n",
                      static_cast<double>(run.bots.p50) / quiet[b].bots.p50,
                      static_cast<double>(run.bots.p99) / quiet[b].bots.p99,
                      static_cast<long long>(run.bots.sent - run.bots.received),
                      static_cast<long long>(quiet[b].bots.sent - quiet[b].bots.received));
        }
        if (builds[b] == ServerKind::RelayGuarded) {
          held = held && Sustained(run.bots, rooms, seconds) && run.bots.p99 < 20000;
        }
      }
      if (steps.size() == 2 && steps[0].bots.ready && steps[1].bots.ready && steps[0].bots.p50 > 0 &&
          steps[0].bots.p99 > 0) {
        std::printf("       relay / before: p50 x%.2f, p99 x%.2f\n",
                    static_cast<double>(steps[1].bots.p50) / steps[0].bots.p50,
                    static_cast<double>(steps[1].bots.p99) / steps[0].bots.p99);
      }
    }
  }
  std::printf("honest rooms under the flood on this build lost no event and kept p99 under 20 ms: %s\n",
              held ? "yes" : "no");
  return held ? 0 : 1;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

void PrintSquatRow(const char* name, const SquatRun& run) {
  if (!run.started) {
    std::printf("%-42s the relay did not start\n", name);
    return;
  }
  std::printf("%-42s %3d of %-3d %8d %12d %12.1f %12.1f\n", name, run.matched, run.players, run.failed,
              run.squatterGiven, Percentile(run.transitMs, 0.5), Percentile(run.transitMs, 1.0));
  std::fflush(stdout);
}

// Players matched with and without a squatter on the same relay, one run after the other,
// and the time from ticket to room on loopback and over a slow link.
int RunSquatComparison(const Binaries& binaries, int players, int spacingMs, int slowLinkMs) {
  std::printf("matchmaking while a squatter runs: %d players starting %d ms after the one before reached its room, "
              "each walking Room0, Room1, ... as the game does; the squatter walks them on one master connection "
              "about 24 joins a second, keeping every place; relays with their default limits\n",
              players, spacingMs);
  std::printf("%-42s %10s %8s %12s %12s %12s\n", "run", "matched", "failed", "squatter got", "transit p50",
              "transit max");
  std::printf("%-42s %10s %8s %12s %12s %12s\n", "", "", "", "places", "ms", "ms");
  struct Relay {
    const char* name;
    std::string binary;
  };
  std::vector<Relay> relays = {{"", ORVESSA_RELAY_BINARY}};
  if (!binaries.before.empty()) relays.push_back({"before, ", binaries.before});
  bool held = true;
  for (const Relay& relay : relays) {
    SquatOptions options{.relayBinary = relay.binary, .players = players, .spacingMs = spacingMs};
    const SquatRun quiet = RunSquat(options);
    PrintSquatRow((std::string(relay.name) + "quiet").c_str(), quiet);
    options.squatter = true;
    const SquatRun squatted = RunSquat(options);
    PrintSquatRow((std::string(relay.name) + "squatter").c_str(), squatted);
    if (quiet.matched > 0) {
      std::printf("%-42s matched with the squatter / quiet: %.2f\n", "",
                  static_cast<double>(squatted.matched) / quiet.matched);
    }
    if (relay.binary == ORVESSA_RELAY_BINARY) held = squatted.started && squatted.matched == quiet.matched;
  }
  for (const Relay& relay : relays) {
    SquatOptions slow{.relayBinary = relay.binary, .players = players, .spacingMs = spacingMs,
                      .oneWayDelayMs = slowLinkMs};
    const std::string name = std::string(relay.name) + "slow link, " + std::to_string(slowLinkMs) + " ms each way";
    PrintSquatRow(name.c_str(), RunSquat(slow));
  }
  // A few draws of the lost datagrams, the same for every build, so that a handshake rule
  // that turns away one player in a few shows in the count.
  constexpr uint64_t kLossSeeds[] = {20270103, 1, 2, 3};
  std::vector<std::pair<std::string, int>> failedOnLossyLink;
  for (const Relay& relay : relays) {
    int failed = 0;
    for (const uint64_t seed : kLossSeeds) {
      SquatOptions slow{.relayBinary = relay.binary, .players = players, .spacingMs = spacingMs,
                        .oneWayDelayMs = slowLinkMs, .lossPercent = 10, .lossSeed = seed};
      const std::string name = std::string(relay.name) + "slow link, " + std::to_string(slowLinkMs) +
                               " ms each way, 10% lost, draw " + std::to_string(seed);
      const SquatRun run = RunSquat(slow);
      PrintSquatRow(name.c_str(), run);
      failed += run.started ? run.failed : players;
    }
    failedOnLossyLink.emplace_back(relay.name, failed);
  }
  for (const auto& [name, failed] : failedOnLossyLink) {
    std::printf("%sslow link, 10%% lost: %d of %d players failed on the way to their room\n", name.c_str(), failed,
                players * static_cast<int>(std::size(kLossSeeds)));
  }
  std::printf("every player matched while the squatter ran as without it: %s\n", held ? "yes" : "no");
  return held ? 0 : 1;
}

// The relay's CPU per event at each room count with its metrics off, served but not
// scraped, and scraped every second, each twice and interleaved, so that a drift of the
// machine's load shows as a spread rather than as a cost.
int RunMetricsCost(const Binaries& binaries, const Layout& layout, const std::vector<int>& roomCounts, int seconds) {
  struct Variant {
    const char* name;
    std::vector<std::string> options;
    bool scrape;
  };
  const std::vector<std::string> served = {"--metrics-bind", "127.0.0.1:0"};
  const Variant variants[] = {{"off", {}, false}, {"served", served, false}, {"scraped", served, true}};
  constexpr int kRounds = 2;
  std::printf("relay CPU per event with its metrics off, served but not scraped, scraped every second: rooms of "
              "two, %d events/s per player, %d s measured per step, %d rounds\n",
              kEventsPerSecond, seconds, kRounds);
  bool measured = true;
  for (int rooms : roomCounts) {
    double cpuPerEventUs[3][kRounds] = {};
    PrintHeader("server");
    for (int round = 0; round < kRounds; ++round) {
      for (int v = 0; v < 3; ++v) {
        Layout withMetrics = layout;
        withMetrics.relayOptions.insert(withMetrics.relayOptions.end(), variants[v].options.begin(),
                                        variants[v].options.end());
        const Step step = RunStep(binaries, rooms, ServerKind::Relay, withMetrics, seconds, 0, std::nullopt,
                                  variants[v].scrape);
        std::printf("metrics %s%s:\n", variants[v].name,
                    variants[v].scrape ? (" (" + std::to_string(step.scrapes) + " scrapes)").c_str() : "");
        PrintRow(step);
        if (!Sustained(step.bots, rooms, seconds)) measured = false;
        if (step.bots.received > 0) {
          cpuPerEventUs[v][round] = step.serverCore * step.measuredSeconds * 1e6 / static_cast<double>(step.bots.received);
        }
      }
    }
    auto mean = [&](int v) { return (cpuPerEventUs[v][0] + cpuPerEventUs[v][1]) / kRounds; };
    for (int v = 0; v < 3; ++v) {
      std::printf("       %d rooms, metrics %-7s CPU per event %.3f us (rounds %.3f, %.3f)", rooms, variants[v].name,
                  mean(v), cpuPerEventUs[v][0], cpuPerEventUs[v][1]);
      if (v > 0 && mean(0) > 0) std::printf(", %.3f of off's", mean(v) / mean(0));
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  std::printf("every step carried its rooms with no event lost: %s\n", measured ? "yes" : "no");
  return measured ? 0 : 1;
}

// The relay's lines about refused rooms, and the refusals they account for: each line
// counts itself and those refused since the line before, quietly.
struct RefusalLog {
  int lines = 0;
  long long refusals = 0;
  std::string first;
};

RefusalLog ReadRefusalLog(const std::string& logs) {
  RefusalLog log;
  const std::regex line(R"([^\n]* refused room [^\n]*; (\d+) more refused since the last line\))");
  for (auto it = std::sregex_iterator(logs.begin(), logs.end(), line); it != std::sregex_iterator(); ++it) {
    if (log.lines++ == 0) log.first = (*it)[0];
    log.refusals += 1 + std::stoll((*it)[1]);
  }
  return log;
}

// One relay process with its default admission limits, asked for more rooms than it
// carries, beside the batched echo carrying the rooms it admitted. Its whole log goes to
// logPath when given, to study how its load figures moved (with --relay-option --log-load).
void RunAdmission(const Binaries& binaries, const Layout& layout, int rooms, double ramp, int seconds,
                  const std::string& logPath) {
  std::printf("\nadmission: %d rooms asked of one relay process with its default limits, started at %.0f a second "
              "while the seated ones play\n", rooms, ramp);
  PrintHeader("server");
  const Step admitted = RunStep(binaries, rooms, ServerKind::RelayAdmitting, layout, seconds, ramp);
  const int carried = rooms - static_cast<int>(admitted.bots.Refused());
  Step shown = admitted;
  shown.rooms = carried;
  PrintRow(shown);
  const Step echo = RunStep(binaries, carried, ServerKind::BatchedEcho, layout, seconds, 0);
  PrintRow(echo);
  PrintAdded("the admitting relay", admitted, echo);
  const StepResult& r = admitted.bots;
  std::printf("       rooms admitted %d, refused as server full %lld (by the master %lld, by the game server %lld; "
              "for the rate of new rooms %lld); events lost by admitted rooms %lld\n",
              carried, static_cast<long long>(r.Refused()), static_cast<long long>(r.refusedByMaster),
              static_cast<long long>(r.refusedByGame), static_cast<long long>(r.refusedForRate),
              static_cast<long long>(r.sent - r.received));
  if (!logPath.empty()) std::ofstream(logPath) << admitted.relayLogs;
  const RefusalLog log = ReadRefusalLog(admitted.relayLogs);
  std::printf("       relay log: %d lines about refused rooms, accounting for %lld of the %lld refusals "
              "(those after the last line are counted by the next)\n",
              log.lines, log.refusals, static_cast<long long>(r.Refused()));
  if (!log.first.empty()) std::printf("       first: %s\n", log.first.c_str());
  const bool held = r.Refused() > 0 && Sustained(r, carried, seconds) && Sustained(echo.bots, carried, seconds) &&
                    AddedP99Ms(admitted, echo) < kAddedP99GoalMs && log.lines > 0 && log.refusals <= r.Refused();
  std::printf("surplus refused cleanly as server full, admitted rooms lost nothing and kept p99 added under %.0f ms: "
              "%s\n", kAddedP99GoalMs, held ? "yes" : "no");
}

// What the command line asks of a run.
struct RunOptions {
  // Set only when given: a flood run has its own default.
  std::optional<std::vector<int>> roomCounts;
  int seconds = 5;
  bool relayOnly = false;
  std::string admission;
  std::string admissionLog;
  double ramp = 100;
  bool flood = false;
  bool squat = false;
  bool metrics = false;
  Layout layout;
  // Set only when given; an empty list pins nothing.
  std::optional<std::vector<int>> serverCpus, botCpus;
  Binaries binaries;
  double relayCpuShare = 0;
};

// Fills the run's settings from argv; the table also writes --help.
OptionTable BenchOptions(RunOptions& run) {
  OptionTable table("relay_load_bench",
                    "Steps rooms of two bots through the relay and its echo baselines, and measures what\n"
                    "the relay adds; optionally a before/after comparison, an admission run, floods or a\n"
                    "matchmaking squatter.");
  table
      .Value("--rooms", "LIST", "room counts to step through, comma-separated (default 500,800,1000)",
             ListOption(run.roomCounts, false))
      .Value("--seconds", "N", "seconds measured per step (default 5)", OptionNumber(run.seconds, 1, 86400))
      .Flag("--relay-only", "skip the echo baselines", run.relayOnly)
      .Value("--before", "RELAY", "also run this older relay binary, for a before/after comparison",
             OptionNonEmptyText(run.binaries.before))
      .Value("--game-servers", "N", "a master, a name server and N game-server processes instead of one relay",
             OptionNumber(run.layout.gameServers, 0, 1000))
      .Value("--admission", "R", "then ask one relay with its default limits for R rooms (or 1.5x the goal)",
             OptionNonEmptyText(run.admission))
      .Value("--ramp", "R", "rooms started a second in the admission run (default 100)",
             DecimalOption(run.ramp, 0, 1e6, "a number of rooms a second above 0"))
      .Value("--admission-log", "F", "write the admission run's relay log to F", OptionNonEmptyText(run.admissionLog))
      .Flag("--flood",
            "honest rooms quiet, then under each of three floods: mixed, commands\n"
            "from a connected peer, connections from one address (with --before,\n"
            "each on the older build too)",
            run.flood)
      .Flag("--squat",
            "players walking the rooms as the game does, matched quietly and while\n"
            "a squatter takes places on one master connection; and the time from\n"
            "ticket to room over loopback and a slow link",
            run.squat)
      .Flag("--metrics",
            "the relay's CPU per event with its metrics off, served, and scraped\n"
            "every second (default 1000 rooms)",
            run.metrics)
      .Value("--server-cpus", "LIST",
             "CPUs for the relay's processes and the echoes (default 0 for one relay\n"
             "process, any when split); \"any\" pins nothing",
             ListOption(run.serverCpus, true))
      .Value("--bot-cpus", "LIST",
             "CPUs for the bots (default 1 for one relay process, any when split);\n"
             "two or more: one bot process pinned to each, sharing the rooms",
             ListOption(run.botCpus, true))
      .Value("--relay-option", "ARG",
             "one more argument for this build's relays, not a --before build's\n"
             "(repeat it: --relay-option --socket-buffer-kib --relay-option 32768)",
             [&run](std::string_view text, std::string&) {
               run.layout.relayOptions.emplace_back(text);
               return true;
             })
      .Value("--relay-cpu-share", "F",
             "every relay process runs under a CPU quota of F of one core\n"
             "(0 < F <= 1; a cgroup made for the run, which needs root)",
             DecimalOption(run.relayCpuShare, 0, 1, "a share of a core above 0 and at most 1"));
  return table;
}

// The modes the benchmark starts its own children in, with their arguments in a fixed
// order; not for a person to type. Returns the child's exit status, or nothing when argv
// asks for none of them.
std::optional<int> RunInternalMode(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string mode = argv[1];
  if (mode == "--echo-server") return RunEchoServer(argc > 2 && std::string(argv[2]) == "--batched");
  if (mode == "--bot-process") {
    BotTarget target;
    if (argc != 9 || !ParseTargetArgument(argv[4], target)) return 2;
    return RunBotProcess(std::stoi(argv[2]), std::stoi(argv[3]), target, std::stoi(argv[5]), std::stod(argv[6]),
                         std::stoi(argv[7]), argv[8]);
  }
  if (mode != "--hostile") return std::nullopt;
  if (argc != 6) return 2;
  const auto named = std::find(std::begin(kFloodKindNames), std::end(kFloodKindNames), std::string(argv[2]));
  if (named == std::end(kFloodKindNames)) return 2;
  return RunHostileClient(static_cast<FloodKind>(named - std::begin(kFloodKindNames)),
                          static_cast<uint16_t>(std::stoi(argv[3])), static_cast<uint16_t>(std::stoi(argv[4])),
                          static_cast<uint16_t>(std::stoi(argv[5])));
}
}  // namespace

int main(int argc, char** argv) {
  if (!orv::transport::EnsureEnetInitialised()) return 1;
  if (const std::optional<int> status = RunInternalMode(argc, argv)) return *status;
  RunOptions run;
  const OptionTable options = BenchOptions(run);
  const ParsedCommandLine parsed = options.Parse(argc, argv);
  switch (parsed.outcome) {
    case CommandLineOutcome::Help:
      std::fputs(options.Help().c_str(), stdout);
      return 0;
    case CommandLineOutcome::Error:
      // A run takes minutes: an option it does not know must not start one.
      std::fputs(options.ErrorLine(parsed.error).c_str(), stderr);
      return 2;
    case CommandLineOutcome::Run:
      break;
  }
  const std::vector<int> roomCounts = run.roomCounts.value_or(std::vector<int>{500, 800, 1000});
  const bool roomsGiven = run.roomCounts.has_value();
  const int seconds = run.seconds;
  const bool relayOnly = run.relayOnly;
  const std::string& admission = run.admission;
  const std::string& admissionLog = run.admissionLog;
  const double ramp = run.ramp;
  const bool flood = run.flood;
  const bool metrics = run.metrics;
  Layout& layout = run.layout;
  const std::optional<std::vector<int>>& serverCpus = run.serverCpus;
  const std::optional<std::vector<int>>& botCpus = run.botCpus;
  Binaries& binaries = run.binaries;
  const double relayCpuShare = run.relayCpuShare;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  binaries.self = self;
  std::unique_ptr<CpuQuota> quota;
  if (relayCpuShare != 0) {
    std::string why;
    quota = CpuQuota::Create(relayCpuShare, why);
    if (!quota) {
      std::fprintf(stderr, "cannot give the relay %g of a core: %s\n", relayCpuShare, why.c_str());
      return 2;
    }
    layout.relayQuota = quota.get();
  }
  // One relay process gets a core of its own and the bots another, where there are two.
  const bool twoCpus = sysconf(_SC_NPROCESSORS_ONLN) >= 2;
  Layout whole;
  whole.relayOptions = layout.relayOptions;
  whole.relayQuota = layout.relayQuota;
  whole.serverCpus = serverCpus.value_or(twoCpus ? std::vector<int>{0} : std::vector<int>{});
  const std::vector<int> wholeBotCpus = botCpus.value_or(twoCpus ? std::vector<int>{1} : std::vector<int>{});
  layout.serverCpus = layout.gameServers > 0 ? serverCpus.value_or(std::vector<int>{}) : whole.serverCpus;
  const std::vector<int> stepBotCpus = layout.gameServers > 0 ? botCpus.value_or(std::vector<int>{}) : wholeBotCpus;
  if (!PinToCpus(0, stepBotCpus)) {
    std::fprintf(stderr, "cannot keep the bots on %s\n", CpusText(stepBotCpus).c_str());
    return 2;
  }
  if (stepBotCpus.size() >= 2) layout.botProcessCpus = stepBotCpus;
  if (wholeBotCpus.size() >= 2) whole.botProcessCpus = wholeBotCpus;
  if (run.squat) return RunSquatComparison(binaries, 6, 1000, 150);
  if (flood) return RunFloodComparison(binaries, whole, roomsGiven ? roomCounts : std::vector<int>{100}, seconds);
  if (metrics) return RunMetricsCost(binaries, whole, roomsGiven ? roomCounts : std::vector<int>{1000}, seconds);

  std::printf("relay load: rooms of two, %d events/s per player, %d s measured per step\n", kEventsPerSecond, seconds);
  std::printf("echo: bare ENet echo; echo-b: the same echo with batched datagrams, as the relay's\n");
  std::printf("waited: the longest any server or the bots waited for a core another process held, as a share of the "
              "time measured; a step well above 0 was not measured on a quiet machine\n");
  if (layout.gameServers > 0) {
    std::printf("relay: a master, a name server and %d game-server processes; echo: %d echo processes\n",
                layout.gameServers, layout.gameServers);
  }
  std::printf("servers on %s, bots on %s%s, of the machine's %ld\n", CpusText(layout.serverCpus).c_str(),
              CpusText(stepBotCpus).c_str(), layout.botProcessCpus.empty() ? "" : " (a process on each)",
              sysconf(_SC_NPROCESSORS_ONLN));
  if (!binaries.before.empty()) std::printf("before: the relay built from %s\n", binaries.before.c_str());
  if (quota) std::printf("every relay process under a CPU quota of %s\n", quota->Text().c_str());
  PrintHeader("server");
  std::vector<ServerKind> kinds;
  if (!relayOnly) kinds = {ServerKind::BareEcho, ServerKind::BatchedEcho};
  if (!binaries.before.empty()) kinds.push_back(ServerKind::RelayBefore);
  kinds.push_back(ServerKind::Relay);
  int sustained = 0, sustainedBefore = 0, atGoal = 0, atGoalBefore = 0;
  for (int rooms : roomCounts) {
    Step steps[6];
    for (ServerKind kind : kinds) {
      steps[static_cast<int>(kind)] = RunStep(binaries, rooms, kind, layout, seconds, 0);
      PrintRow(steps[static_cast<int>(kind)]);
    }
    const Step& echo = steps[static_cast<int>(ServerKind::BatchedEcho)];
    const Step& relay = steps[static_cast<int>(ServerKind::Relay)];
    const Step& before = steps[static_cast<int>(ServerKind::RelayBefore)];
    PrintAdded("the relay", relay, echo);
    PrintAdded("the relay before", before, echo);
    if (echo.bots.ready && !Sustained(echo.bots, rooms, seconds)) {
      std::printf("       the batched echo lost events or fell short of the rate: the machine was the limit, not the relay\n");
    }
    PrintCpuPerEvent(layout.gameServers > 0 ? "relay (all its processes)" : "relay", relay, seconds);
    PrintCpuPerEvent("before", before, seconds);
    PrintProcessUse(relay, seconds);
    if (relay.bots.ready && before.bots.ready && before.serverCore > 0 && relay.bots.received > 0 &&
        before.bots.received > 0) {
      const double now = relay.serverCore / static_cast<double>(relay.bots.received);
      const double then = before.serverCore / static_cast<double>(before.bots.received);
      std::printf("       CPU per event, this relay / before: %.2f\n", now / then);
    }
    // Only a step whose bots kept their rate counts: a starved generator proves nothing.
    const int64_t nominal = static_cast<int64_t>(rooms) * 2 * kEventsPerSecond * seconds;
    if (relay.bots.ready && relay.bots.sent * 100 < nominal * 95) {
      std::printf("       the bots sent %.0f%% of the nominal rate: the load generator, not the relay, was the limit\n",
                  100.0 * static_cast<double>(relay.bots.sent) / static_cast<double>(nominal));
    }
    if (Sustained(relay.bots, rooms, seconds)) sustained = rooms;
    if (Sustained(before.bots, rooms, seconds)) sustainedBefore = rooms;
    if (AtGoal(relay, echo, seconds)) atGoal = rooms;
    if (AtGoal(before, echo, seconds)) atGoalBefore = rooms;
    std::fflush(stdout);
  }
  std::printf("most rooms sustained with no event lost: %d (%d players)\n", sustained, sustained * 2);
  if (!relayOnly) {
    std::printf("most rooms at the goal (no event lost, p99 added under %.0f ms over echo-b): %d\n", kAddedP99GoalMs,
                atGoal);
  }
  if (!binaries.before.empty()) {
    std::printf("the relay before, the same: %d sustained, %d at the goal\n", sustainedBefore, atGoalBefore);
  }

  if (!admission.empty()) {
    int rooms = std::atoi(admission.c_str());
    if (admission.back() == 'x') {
      // The factor is of one relay process's capacity, which a split run does not measure.
      rooms = layout.gameServers > 0 ? 0 : static_cast<int>(std::stod(admission) * atGoal);
      std::printf("\nadmission asks for %s the %d rooms one relay process carried at the goal in this run\n",
                  admission.c_str(), layout.gameServers > 0 ? 0 : atGoal);
    }
    if (rooms <= 0) std::printf("no rooms to ask for: give --admission ROOMS, or run a step that reaches the goal\n");
    if (rooms > 0) {
      PinToCpus(0, wholeBotCpus);
      std::printf("\nadmission: the relay on %s, bots on %s\n", CpusText(whole.serverCpus).c_str(),
                  CpusText(wholeBotCpus).c_str());
      RunAdmission(binaries, whole, rooms, ramp, seconds, admissionLog);
    }
  }
  return 0;
}
