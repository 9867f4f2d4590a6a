#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A child process started with posix_spawn, its standard output and error
// going to files. The destructor kills a child that is still running.
class Subprocess {
 public:
  Subprocess() = default;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess();

  // Returns false if the program could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& stdoutPath,
             const std::string& stderrPath);

  // Sends a signal; false if the child has already been reaped.
  bool Signal(int signal);

  // Waits for the child to end; the raw wait status, or nothing on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Whole contents of a file, or "" if it cannot be read.
std::string ReadFile(const std::string& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
