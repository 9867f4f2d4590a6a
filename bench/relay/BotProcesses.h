// The bots of a load step spread over several processes, each pinned to a CPU of its own,
// for loads past what one generator thread sends. Each process seats its share of the
// rooms, plays until told to measure, then measures for the same seconds as the others
// and reports its counts; the latencies of all are merged into the step's percentiles.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/relay/LoadBots.h"
#include "testkit/ChildProcess.h"

class BotProcesses {
 public:
  // rooms are shared out over one process per CPU of cpus (at least two), started from
  // self, the benchmark's own program.
  BotProcesses(const std::string& self, int rooms, const BotTarget& target, const std::vector<int>& cpus);
  ~BotProcesses();
  BotProcesses(const BotProcesses&) = delete;
  BotProcesses& operator=(const BotProcesses&) = delete;

  // Starts the processes and waits until each has seated its rooms (or given up).
  bool Enter(int timeoutSec, double roomsPerSecond, int seconds);
  // Tells every process to warm up and measure; they report once done.
  void Measure();
  std::vector<pid_t> Pids() const;
  // Waits for every process's report and merges them.
  StepResult Result();

 private:
  std::string self_;
  BotTarget target_;
  std::vector<int> cpus_;
  std::vector<int> rooms_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  std::string scratch_;
  bool measured_ = false;
};

// What one of those processes does (the benchmark's internal --bot-process mode): seats
// rooms named from firstRoom on, waits for SIGUSR1, warms up for 2 s, measures for seconds,
// prints its counts and writes its latencies to latenciesPath.
int RunBotProcess(int rooms, int firstRoom, const BotTarget& target, int entrySeconds, double roomsPerSecond,
                  int seconds, const std::string& latenciesPath);

// The internal mode's target argument: "m:PORT" for a master, "e:PORT,PORT..." for echoes.
std::string TargetArgument(const BotTarget& target);
bool ParseTargetArgument(const std::string& text, BotTarget& target);
