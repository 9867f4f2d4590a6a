// A headless orvessa process run by a test: its own scratch working directory (no
// "Settings.txt" unless the test writes one), a script, and its trace read back.
#pragma once

#include <chrono>
#include <functional>
#include <ios>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

class GameProcess {
 public:
  // name labels the working directory, which is removed again with the object.
  explicit GameProcess(const std::string& name);
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Starts the binary headless with the script and a trace, plus extra arguments.
  // Whether the process started.
  bool Start(const std::string& binary, const std::string& script,
             const std::vector<std::string>& extra);
  // Waits for the process to end; kills it after patience. The exit code, or -1 when it
  // had to be killed or died of a signal.
  int Wait(std::chrono::seconds patience);
  void Kill();
  // Sends the process a signal (SIGSTOP and SIGCONT stall it and let it go on). False when
  // it is not running.
  bool Signal(int signal);

  // The trace lines written so far (complete lines only).
  const std::vector<nlohmann::json>& Trace() const;
  // Polls the trace until some line satisfies the condition, or patience runs out.
  bool WaitForTrace(const std::function<bool(const nlohmann::json&)>& condition,
                    std::chrono::seconds patience) const;
  std::string ErrorOutput() const;

 private:
  ScratchFolder Folder;
  ChildProcess Process;
  mutable std::vector<nlohmann::json> Lines;
  mutable std::streamoff ReadOffset = 0;
};

// Script lines joined into a script file's text.
std::string ScriptText(const std::vector<std::string>& lines);

// Every event of the given type in a trace, each with the frame it happened in.
std::vector<nlohmann::json> TraceEvents(const std::vector<nlohmann::json>& trace, const std::string& type);
