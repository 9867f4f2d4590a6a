/*
 * Runs one headless game as a child process and reads back what it left on disk. Start writes the
 * script file, launches the game and points it at a trace file; Wait or Kill ends it, and Trace
 * and Output read the files. All file names come from Path, so two games can share a folder if
 * their names differ.
 */
#include "tests/net/relay/OnlineGameProcess.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

bool OnlineGameProcess::Start(const std::vector<std::string>& scriptLines, const std::vector<std::string>& extraArgs) {
  {
    // The inner scope closes the file, so the script is complete on disk before the game opens it.
    std::ofstream script(Path(".script"));
    for (const std::string& line : scriptLines) script << line << "\n";
  }
  std::vector<std::string> args = {ORVESSA_GAME_BINARY, "--headless", "--script", Path(".script"),
                                   "--trace", Path(".trace"), "--seed", "1"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return process_.Start(args, OutputToFiles(Path(".out"), Path(".out")));
}

int OnlineGameProcess::Wait(std::chrono::seconds timeout) {
  const std::optional<ChildExit> exit = process_.WaitOrKill(timeout);
  return exit ? exit->CodeOrSignal() : -1;
}

void OnlineGameProcess::Kill() {
  if (process_.Running()) process_.Stop(SIGKILL);
}

std::vector<nlohmann::json> OnlineGameProcess::Trace() const {
  std::vector<nlohmann::json> frames;
  std::ifstream in(Path(".trace"));
  std::string line;
  while (std::getline(in, line)) {
    // Parses without exceptions and skips a line that is not whole JSON, such as a last line cut
    // off by a kill.
    auto frame = nlohmann::json::parse(line, nullptr, false);
    if (!frame.is_discarded()) frames.push_back(std::move(frame));
  }
  return frames;
}

std::string OnlineGameProcess::Output() const {
  std::ifstream in(Path(".out"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/orvessa-relay-e2e-XXXXXX";
  const char* made = mkdtemp(pattern);
  // mkdtemp fills in the pattern in place; on failure the path stays empty and the destructor
  // removes nothing.
  path_ = made ? made : "";
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) std::filesystem::remove_all(path_);
}

std::vector<nlohmann::json> TraceEvents(const std::vector<nlohmann::json>& trace, const std::string& type) {
  std::vector<nlohmann::json> found;
  for (const auto& frame : trace) {
    if (!frame.contains("events")) continue;
    for (const auto& event : frame["events"]) {
      if (event.value("type", "") == type) {
        // The frame number is added to a copy, so the caller's trace is unchanged.
        nlohmann::json copy = event;
        copy["frame"] = frame["frame"];
        found.push_back(copy);
      }
    }
  }
  return found;
}
