/*
 * Runs a relay binary as a child process and learns about it from outside, through its log text,
 * its exit status and /proc. The constructor starts the child, waits for its listening line and
 * parses the ports and server id once; later calls go back to the same child for newer log text,
 * memory figures or its exit. Two free functions run a relay to its end and pick created rooms out
 * of a log, and a small owner type keeps a temporary key file on disk for its lifetime.
 */
#include "tests/servers/relay/RelayProcess.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

RelayProcess::RelayProcess(const std::vector<std::string>& extraArgs, const std::string& binary) {
  std::vector<std::string> args = {binary, "--bind", "127.0.0.1", "--name-port", "0",
                                   "--master-port", "0", "--game-port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (!process_.Start(args, CollectedOutput())) return;
  if (!WaitForLog("listening ")) return;
  const std::string log = Log();
  auto port = [&log](const std::string& role) -> uint16_t {
    std::smatch match;
    const std::regex pattern(" " + role + R"(=[^:]+:(\d+))");
    return std::regex_search(log, match, pattern) ? static_cast<uint16_t>(std::stoi(match[1])) : 0;
  };
  namePort_ = port("name");
  masterPort_ = port("master");
  gamePort_ = port("game");
  std::smatch match;
  if (std::regex_search(log, match, std::regex("game server ([0-9a-f]+) reporting"))) serverId_ = match[1];
  // One announced port is enough, since a relay may serve only some of the roles.
  started_ = namePort_ != 0 || masterPort_ != 0 || gamePort_ != 0;
}

// Returns -1, sending nothing, when the relay is no longer running.
int RelayProcess::Stop(int signal) {
  if (!process_.Running()) return -1;
  return process_.Stop(signal).CodeOrSignal();
}

std::optional<int> RelayProcess::WaitExit(std::chrono::milliseconds patience) {
  const std::optional<ChildExit> exit = process_.WaitFor(patience);
  if (!exit) return std::nullopt;
  return exit->CodeOrSignal();
}

// With no announcement this blocks for WaitForLog's default ten seconds before returning -1.
int RelayProcess::MetricsPort() const {
  // Announced just after the ports the constructor waited for.
  WaitForLog("metrics on http://");
  std::smatch match;
  const std::string log = Log();
  static const std::regex announced(R"(metrics on http://[^:]+:(\d+)/metrics)");
  return std::regex_search(log, match, announced) ? std::stoi(match[1]) : -1;
}

namespace {

// A "Name:   value kB" line of /proc/<pid>/status, in KiB; 0 when it cannot be read.
long StatusKiB(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the whole field name match, and stol skips the padding and stops at the
    // unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

long RelayProcess::ResidentKiB() const { return StatusKiB(process_.Pid(), "VmRSS"); }

long RelayProcess::PeakMemoryKiB() const { return StatusKiB(process_.Pid(), "VmHWM"); }

// Adds no port options of its own, and appends to output rather than replacing it; -1 with output
// untouched means the start failed.
int RunRelayToExit(const std::vector<std::string>& extraArgs, std::string& output) {
  std::vector<std::string> args = {ORVESSA_RELAY_BINARY};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  ChildProcess relay;
  if (!relay.Start(args, CollectedOutput())) return -1;
  const int code = relay.Wait().ExitCode();
  output += relay.Output();
  return code;
}

std::vector<std::string> GameRoomsCreated(const std::string& log, const std::string& lobbyName) {
  // Excluding newlines keeps the creator's part from running on into a later log line.
  const std::regex created("room " + lobbyName + " created by [^\\n]* as ([0-9a-f]+)");
  std::vector<std::string> rooms;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), created); it != std::sregex_iterator(); ++it) {
    rooms.push_back((*it)[1]);
  }
  return rooms;
}

KeyFile::KeyFile(const std::string& key) {
  // A writable array, because mkstemp replaces the X's in place with the name it chose.
  char name[] = "/tmp/orvessa-relay-key-XXXXXX";
  const int fd = mkstemp(name);
  // path_ stays empty, which tells the caller there is no key file and the destructor to remove
  // nothing.
  if (fd < 0) return;
  path_ = name;
  const std::string line = key + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) path_.clear();
}

KeyFile::~KeyFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}
