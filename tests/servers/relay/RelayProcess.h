// A real orvessa-relay process for tests: started on free loopback ports, its log
// collected, stopped by signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"

// "127.0.0.1:port", the address the relay is reached at in tests.
inline std::string LoopbackEndpoint(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

class RelayProcess {
 public:
  // Starts the relay (this build's, or another build at binary) with extra arguments after
  // the port options (every port 0, so the system picks free ones). Check Started().
  explicit RelayProcess(const std::vector<std::string>& extraArgs = {}, const std::string& binary = ORVESSA_RELAY_BINARY);
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool Started() const { return started_; }
  uint16_t NamePort() const { return namePort_; }
  uint16_t MasterPort() const { return masterPort_; }
  uint16_t GamePort() const { return gamePort_; }
  std::string NameEndpoint() const { return LoopbackEndpoint(namePort_); }
  std::string MasterEndpoint() const { return LoopbackEndpoint(masterPort_); }
  std::string GameEndpoint() const { return LoopbackEndpoint(gamePort_); }
  // A process with --role game: its id in the master's log; empty otherwise.
  const std::string& ServerId() const { return serverId_; }

  std::string Log() const { return process_.Output(); }
  // Waits until the log contains text; false after timeout.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return process_.WaitForOutput(text, timeout);
  }
  // Sends signal and waits for the exit. Returns the exit code, or 128 + signal if killed.
  int Stop(int signal);
  // Sends signal without waiting; false when the relay is not running.
  bool Signal(int signal) { return process_.Signal(signal); }
  // Waits for the relay to exit by itself: its exit code (128 + signal if killed), or
  // nothing when it still runs after patience.
  std::optional<int> WaitExit(std::chrono::milliseconds patience);
  // With --metrics-bind: the operator port the relay announced; -1 when it announced none.
  int MetricsPort() const;
  bool Running() const { return process_.Running(); }
  // The relay's process id, or -1 when it is not running.
  pid_t Pid() const { return process_.Pid(); }
  // The relay's resident memory in KiB, from /proc; 0 when it cannot be read.
  long ResidentKiB() const;
  // The most resident memory the relay has had so far (VmHWM), in KiB; 0 when unknown.
  long PeakMemoryKiB() const;

 private:
  ChildProcess process_;
  bool started_ = false;
  uint16_t namePort_ = 0, masterPort_ = 0, gamePort_ = 0;
  std::string serverId_;
};

// Runs orvessa-relay with args to completion; returns its exit code and its output.
int RunRelayToExit(const std::vector<std::string>& args, std::string& output);

// The names on the game server of the rooms the master placed under lobbyName ("Room0"),
// in order, read from a relay's log.
std::vector<std::string> GameRoomsCreated(const std::string& log, const std::string& lobbyName);

// A key file for relay processes that share a key, removed at the end.
class KeyFile {
 public:
  explicit KeyFile(const std::string& key);
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
