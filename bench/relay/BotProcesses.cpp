#include "bench/relay/BotProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/relay/LoadServers.h"

namespace {

volatile std::sig_atomic_t g_measure = 0;

constexpr int64_t kWarmUpUs = 2000000;
constexpr int64_t kDrainUs = 1500000;

// The line of a process's output that starts with tag, without the tag; empty if none.
std::string Line(const std::string& output, const std::string& tag) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(tag + " ", 0) == 0) return line.substr(tag.size() + 1);
  }
  return {};
}

}  // namespace

std::string TargetArgument(const BotTarget& target) {
  if (target.masterPort != 0) return "m:" + std::to_string(target.masterPort);
  std::string text = "e:";
  for (size_t i = 0; i < target.echoPorts.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(target.echoPorts[i]);
  return text;
}

bool ParseTargetArgument(const std::string& text, BotTarget& target) {
  if (text.size() < 3 || text[1] != ':') return false;
  std::stringstream ports(text.substr(2));
  std::string port;
  while (std::getline(ports, port, ',')) {
    const int value = std::atoi(port.c_str());
    if (value <= 0 || value > 65535) return false;
    if (text[0] == 'm') {
      target.masterPort = static_cast<uint16_t>(value);
    } else {
      target.echoPorts.push_back(static_cast<uint16_t>(value));
    }
  }
  return target.masterPort != 0 || !target.echoPorts.empty();
}

BotProcesses::BotProcesses(const std::string& self, int rooms, const BotTarget& target, const std::vector<int>& cpus)
    : self_(self), target_(target), cpus_(cpus) {
  const int count = static_cast<int>(cpus.size());
  for (int i = 0; i < count; ++i) rooms_.push_back(rooms / count + (i < rooms % count ? 1 : 0));
  char folder[] = "/tmp/relay-bots-XXXXXX";
  if (mkdtemp(folder) != nullptr) scratch_ = folder;
}

BotProcesses::~BotProcesses() {
  for (auto& process : processes_) {
    if (process->Running()) process->Stop(SIGKILL);
  }
  for (size_t i = 0; i < rooms_.size(); ++i) std::remove((scratch_ + "/" + std::to_string(i)).c_str());
  if (!scratch_.empty()) rmdir(scratch_.c_str());
}

bool BotProcesses::Enter(int timeoutSec, double roomsPerSecond, int seconds) {
  if (scratch_.empty()) return false;
  // Each process starts its rooms at its share of the rate.
  const double rate = roomsPerSecond / static_cast<double>(rooms_.size());
  int first = 0;
  for (size_t i = 0; i < rooms_.size(); ++i) {
    auto process = std::make_unique<ChildProcess>();
    if (!process->Start({self_, "--bot-process", std::to_string(rooms_[i]), std::to_string(first),
                         TargetArgument(target_), std::to_string(timeoutSec), std::to_string(rate),
                         std::to_string(seconds), scratch_ + "/" + std::to_string(i)},
                        CollectedOutput())) {
      return false;
    }
    PinToCpus(process->Pid(), {cpus_[i]});
    first += rooms_[i];
    processes_.push_back(std::move(process));
  }
  bool entered = true;
  for (auto& process : processes_) {
    entered = process->WaitForOutput("entered ", std::chrono::seconds(timeoutSec + 10)) && entered;
    entered = entered && Line(process->Output(), "entered") == "1";
  }
  return entered;
}

void BotProcesses::Measure() {
  measured_ = true;
  for (auto& process : processes_) process->Signal(SIGUSR1);
}

std::vector<pid_t> BotProcesses::Pids() const {
  std::vector<pid_t> pids;
  for (const auto& process : processes_) pids.push_back(process->Pid());
  return pids;
}

StepResult BotProcesses::Result() {
  // After an entry that failed, the processes that seated their rooms still wait to be told.
  if (!measured_) Measure();
  StepResult merged;
  std::vector<uint32_t> latencies;
  for (size_t i = 0; i < processes_.size(); ++i) {
    ChildProcess& process = *processes_[i];
    if (process.Running()) process.WaitOrKill(std::chrono::seconds(60));
    const std::string output = process.Output();
    if (const std::string failure = Line(output, "failure"); !failure.empty() && merged.failure.empty()) {
      merged.failure = "bot process " + std::to_string(i + 1) + ": " + failure;
    }
    std::istringstream counts(Line(output, "result"));
    StepResult r;
    size_t ports = 0;
    if (!(counts >> r.sent >> r.received >> r.outOfOrder >> r.disconnects >> r.refusedEvents >> r.refusedByMaster >>
          r.refusedByGame >> r.refusedForRate >> ports)) {
      if (merged.failure.empty()) merged.failure = "bot process " + std::to_string(i + 1) + " reported nothing";
      continue;
    }
    for (size_t p = 0; p < ports; ++p) {
      uint16_t port = 0;
      int64_t received = 0;
      counts >> port >> received;
      merged.receivedByPort[port] += received;
    }
    merged.sent += r.sent;
    merged.received += r.received;
    merged.outOfOrder += r.outOfOrder;
    merged.disconnects += r.disconnects;
    merged.refusedEvents += r.refusedEvents;
    merged.refusedByMaster += r.refusedByMaster;
    merged.refusedByGame += r.refusedByGame;
    merged.refusedForRate += r.refusedForRate;
    std::ifstream file(scratch_ + "/" + std::to_string(i), std::ios::binary);
    uint32_t latency = 0;
    while (file.read(reinterpret_cast<char*>(&latency), sizeof latency)) latencies.push_back(latency);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    merged.p50 = latencies[latencies.size() / 2];
    merged.p99 = latencies[latencies.size() * 99 / 100];
    merged.max = latencies.back();
  }
  return merged;
}

int RunBotProcess(int rooms, int firstRoom, const BotTarget& target, int entrySeconds, double roomsPerSecond,
                  int seconds, const std::string& latenciesPath) {
  signal(SIGUSR1, [](int) { g_measure = 1; });
  LoadBots bots(rooms, target, firstRoom);
  const bool entered = bots.Enter(entrySeconds, roomsPerSecond);
  std::printf("entered %d\n", entered ? 1 : 0);
  std::fflush(stdout);
  if (entered) {
    // Playing while the other processes seat theirs, as the rooms of one generator do.
    while (!g_measure) bots.Run(50000, false);
    bots.Run(kWarmUpUs, false);
    bots.Run(seconds * 1000000LL, true);
    bots.Drain(kDrainUs);
  }
  const StepResult r = bots.Result();
  if (!r.failure.empty()) std::printf("failure %s\n", r.failure.c_str());
  std::printf("result %lld %lld %lld %lld %lld %lld %lld %lld %zu", static_cast<long long>(r.sent),
              static_cast<long long>(r.received), static_cast<long long>(r.outOfOrder),
              static_cast<long long>(r.disconnects), static_cast<long long>(r.refusedEvents),
              static_cast<long long>(r.refusedByMaster), static_cast<long long>(r.refusedByGame),
              static_cast<long long>(r.refusedForRate), r.receivedByPort.size());
  for (const auto& [port, received] : r.receivedByPort) std::printf(" %u %lld", port, static_cast<long long>(received));
  std::printf("\n");
  std::fflush(stdout);
  std::ofstream file(latenciesPath, std::ios::binary);
  const std::vector<uint32_t>& latencies = bots.Latencies();
  file.write(reinterpret_cast<const char*>(latencies.data()),
             static_cast<std::streamsize>(latencies.size() * sizeof(uint32_t)));
  return file ? 0 : 1;
}
