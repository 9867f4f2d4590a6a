// A headless game of the online build, run as a process by end-to-end tests, with its trace and its output in a
// temporary folder.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

class OnlineGameProcess {
 public:
  // name tells this game's files apart from another's in the same folder.
  OnlineGameProcess(const std::string& folder, const std::string& name) : folder_(folder), name_(name) {}
  OnlineGameProcess(const OnlineGameProcess&) = delete;
  OnlineGameProcess& operator=(const OnlineGameProcess&) = delete;

  // Starts orvessa --headless with script lines and extra arguments.
  bool Start(const std::vector<std::string>& scriptLines, const std::vector<std::string>& args);
  // Waits for the exit; its code, or -1 when it did not end in time (it is then killed).
  int Wait(std::chrono::seconds timeout);
  void Kill();

  std::vector<nlohmann::json> Trace() const;
  std::string Output() const;

 private:
  std::string Path(const std::string& suffix) const { return folder_ + "/" + name_ + suffix; }

  std::string folder_;
  std::string name_;
  ChildProcess process_;
};

// A fresh folder, removed with its contents at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every event of the given type in a trace, each with the frame it happened in.
std::vector<nlohmann::json> TraceEvents(const std::vector<nlohmann::json>& trace, const std::string& type);
