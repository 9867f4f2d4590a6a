// A real orvessa-relay process for tests: started on free loopback ports, its log
// collected, stopped by signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

class RelayProcess {
 public:
  // Starts the relay with extra arguments after the port options. Check Started().
  explicit RelayProcess(const std::vector<std::string>& extraArgs = {});
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool Started() const { return namePort_ != 0; }
  uint16_t NamePort() const { return namePort_; }
  uint16_t MasterPort() const { return masterPort_; }
  uint16_t GamePort() const { return gamePort_; }
  std::string NameEndpoint() const { return "127.0.0.1:" + std::to_string(namePort_); }

  std::string Log() const { return process_.Output(); }
  // Waits until the log contains text; false after timeout.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return process_.WaitForOutput(text, timeout);
  }
  // Sends signal and waits for the exit. Returns the exit code, or 128 + signal if killed.
  int Stop(int signal);
  bool Running() const { return process_.Running(); }
  // The relay's resident memory in KiB, from /proc; 0 when it cannot be read.
  long ResidentKiB() const;
  // The most resident memory the relay has had so far (VmHWM), in KiB; 0 when unknown.
  long PeakMemoryKiB() const;

 private:
  ChildProcess process_;
  uint16_t namePort_ = 0, masterPort_ = 0, gamePort_ = 0;
};

// Runs orvessa-relay with args to completion; returns its exit code and its output.
int RunRelayToExit(const std::vector<std::string>& args, std::string& output);
