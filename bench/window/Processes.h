// Child processes for the window benchmarks: a private X server, programs started with
// their output on a pipe, and the CPU time a process has used.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// An X server (Xvfb) on a display number it picks itself, stopped when this goes. Display
// is empty if Xvfb could not be started.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  std::string Display;

 private:
  pid_t Pid = -1;
};

// A started program; stopped (SIGTERM, then SIGKILL) when this goes.
class ChildProcess {
 public:
  // Starts argv[0] with the extra "NAME=value" entries added to the environment. Its
  // standard output comes through Output() when captureOutput; standard error is dropped.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               bool captureOutput);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return Pid > 0; }
  // Reads the program's output until a line containing `marker` arrives; false at the end
  // of the output or after timeoutSeconds. Blocks.
  bool WaitForLine(const std::string& marker, double timeoutSeconds);
  // Reads what output has arrived without waiting and returns how many lines it held.
  long DrainLines();
  // User plus system CPU time of every thread of the process so far, in seconds; -1 once
  // it has ended.
  double CpuSeconds() const;
  // Waits up to timeoutSeconds for the process to end by itself, then stops it. Blocks.
  void Finish(double timeoutSeconds);

 private:
  pid_t Pid = -1;
  int Output = -1;
  std::string Pending;
};

// The middle value of a non-empty list.
double Median(std::vector<double> values);
