/*
 * Runs the relay binary as a child process and learns from its log which ports it got. Port 0 lets
 * the system pick free ones, so tests can run side by side. Memory figures come from /proc by the
 * child's pid.
 */
#include "tests/tools/relay/RelayProcess.h"

#include <fstream>
#include <regex>

RelayProcess::RelayProcess(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {ORVESSA_RELAY_BINARY, "--bind", "127.0.0.1", "--name-port", "0",
                                   "--master-port", "0", "--game-port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Returning early leaves the ports at 0, which Started() reports as false.
  if (!process_.Start(args, CollectedOutput())) return;
  if (!WaitForLog("listening name=")) return;
  const std::regex ports(R"(name=[^:]+:(\d+) master=[^:]+:(\d+) game=[^:]+:(\d+))");
  std::smatch match;
  const std::string log = Log();
  if (std::regex_search(log, match, ports)) {
    namePort_ = static_cast<uint16_t>(std::stoi(match[1]));
    masterPort_ = static_cast<uint16_t>(std::stoi(match[2]));
    gamePort_ = static_cast<uint16_t>(std::stoi(match[3]));
  }
}

int RelayProcess::Stop(int signal) {
  if (!process_.Running()) return -1;
  return process_.Stop(signal).CodeOrSignal();
}

namespace {

// A "Name:   value kB" line of /proc/<pid>/status, in KiB; 0 when it cannot be read.
long StatusKiB(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a longer name with the same beginning from matching. stol skips the blanks
    // and stops before the unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

long RelayProcess::ResidentKiB() const { return StatusKiB(process_.Pid(), "VmRSS"); }

long RelayProcess::PeakMemoryKiB() const { return StatusKiB(process_.Pid(), "VmHWM"); }

int RunRelayToExit(const std::vector<std::string>& extraArgs, std::string& output) {
  std::vector<std::string> args = {ORVESSA_RELAY_BINARY};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  ChildProcess relay;
  if (!relay.Start(args, CollectedOutput())) return -1;
  const int code = relay.Wait().ExitCode();
  // Appended, so what the caller already had in output stays.
  output += relay.Output();
  return code;
}
