// A real orvessa-relay process for tests: started on free loopback ports, its log
// collected, stopped by signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RelayProcess {
 public:
  // Starts the relay with extra arguments after the port options. Check Started().
  explicit RelayProcess(const std::vector<std::string>& extraArgs = {});
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool Started() const { return namePort_ != 0; }
  uint16_t NamePort() const { return namePort_; }
  uint16_t MasterPort() const { return masterPort_; }
  uint16_t GamePort() const { return gamePort_; }
  std::string NameEndpoint() const { return "127.0.0.1:" + std::to_string(namePort_); }

  std::string Log();
  // Waits until the log contains text; false after timeout.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends signal and waits for the exit. Returns the exit code, or 128 + signal if killed.
  int Stop(int signal);
  bool Running() const { return pid_ > 0; }

 private:
  void ReadLog(int fd);

  pid_t pid_ = -1;
  uint16_t namePort_ = 0, masterPort_ = 0, gamePort_ = 0;
  std::mutex mutex_;
  std::string log_;
  std::thread reader_;
};

// Runs orvessa-relay with args to completion; returns its exit code and its output.
int RunRelayToExit(const std::vector<std::string>& args, std::string& output);
