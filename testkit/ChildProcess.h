// A program run by a test as a child process: started with posix_spawn, its output sent
// to files or collected through a pipe, waited for with a time limit, and never left
// behind (the destructor kills and reaps a child that is still running).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// How a child ended, from its raw wait status.
struct ChildExit {
  int status = 0;

  bool Exited() const;
  bool Signalled() const;
  // The exit code, or -1 when the child died of a signal.
  int ExitCode() const;
  // The exit code, or 128 + the signal, as a shell reports it.
  int CodeOrSignal() const;
};

// Where the child starts, what it finds in its environment and where its standard streams
// go. Standard input is always /dev/null; an empty path leaves that stream shared with the
// caller.
struct ChildSetup {
  std::string stdoutFile;
  std::string stderrFile;  // may name the same file as stdoutFile
  // Standard output into Output(), and standard error too unless stderrFile names a file.
  bool collectOutput = false;
  std::string workingDirectory;  // empty: the caller's own
  // "NAME=value" entries the child gets on top of the caller's environment.
  std::vector<std::string> environment;
};

// Standard output and error to files (the same path twice: both into one file).
ChildSetup OutputToFiles(std::string stdoutFile, std::string stderrFile);
// Standard output and error both collected into ChildProcess::Output().
ChildSetup CollectedOutput();

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is looked up on PATH when it has no slash. The child starts with no signal
  // blocked or ignored, whatever the test runner had. False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const ChildSetup& setup = {});

  bool Running() const { return pid_ > 0; }
  // The child's process id, or -1 when none runs.
  pid_t Pid() const { return pid_; }
  // False when there is no child to signal.
  bool Signal(int signal);

  // Waits up to `patience` for the child to end; nothing if it is still running then.
  std::optional<ChildExit> WaitFor(std::chrono::milliseconds patience);
  // Waits for as long as it takes.
  ChildExit Wait();
  // Sends `signal` and waits for the exit.
  ChildExit Stop(int signal);
  // Waits up to `patience`, then kills the child. Nothing when it had to be killed.
  std::optional<ChildExit> WaitOrKill(std::chrono::milliseconds patience);

  // What the child has written so far, when it was started with collectOutput.
  std::string Output() const;
  // Waits until Output() contains text, waking as soon as it arrives; false when patience
  // runs out first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds patience) const;

 private:
  ChildExit Reap(int status);
  void Collect(int fd);

  pid_t pid_ = -1;
  std::atomic<bool> reaped_{false};
  mutable std::mutex outputMutex_;
  mutable std::condition_variable outputArrived_;
  std::string output_;
  std::thread collector_;
};
