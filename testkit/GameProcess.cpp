/*
 * Runs a game binary in a scratch folder and follows it through the files it writes there. Start
 * saves the script and passes the trace path, Trace parses finished lines out of that file, and
 * WaitForTrace calls Trace repeatedly until a condition holds. Trace keeps its parsed lines and
 * read position in mutable members without a lock, so even the const methods belong on one thread
 * at a time.
 */
#include "testkit/GameProcess.h"

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

GameProcess::GameProcess(const std::string& name) : Folder(name) {}

// Stopping the child before the members are destroyed means it no longer writes into Folder while
// that is being removed.
GameProcess::~GameProcess() { Kill(); }

void GameProcess::Kill() {
  if (Process.Running()) Process.Stop(SIGKILL);
}

bool GameProcess::Signal(int signal) { return Process.Signal(signal); }

bool GameProcess::Start(const std::string& binary, const std::string& script,
                        const std::vector<std::string>& extra) {
  if (Folder.path().empty()) return false;
  std::ofstream(Folder.File("script.txt")) << script;
  std::vector<std::string> arguments = {binary,    "--headless", "--seed",
                                        "7",       "--script",   Folder.File("script.txt"),
                                        "--trace", Folder.File("trace.jsonl")};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  // One path for both streams puts them in the same file, so ErrorOutput also returns what the
  // game wrote to standard output.
  const std::string output = Folder.File("stderr.txt");
  ChildSetup setup = OutputToFiles(output, output);
  // The game runs in its own folder, where "Settings.txt" would be looked for.
  setup.workingDirectory = Folder.path();
  return Process.Start(arguments, setup);
}

int GameProcess::Wait(std::chrono::seconds patience) {
  const std::optional<ChildExit> exit = Process.WaitOrKill(patience);
  return exit ? exit->ExitCode() : -1;
}

const std::vector<nlohmann::json>& GameProcess::Trace() const {
  // Reads on from where the last call stopped; a line still being written is left for
  // the next call.
  std::ifstream in(Folder.File("trace.jsonl"), std::ios::binary);
  in.seekg(ReadOffset);
  std::string line;
  // getline sets eof when the file ends before a newline, so an unfinished line fails this test
  // and ReadOffset stays at its start.
  while (std::getline(in, line) && !in.eof()) {
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) break;
    Lines.push_back(parsed);
    // The extra 1 is the newline that getline strips: a 40-byte line read at offset 0 moves the
    // next read to 41.
    ReadOffset += static_cast<std::streamoff>(line.size()) + 1;
  }
  return Lines;
}

bool GameProcess::WaitForTrace(const std::function<bool(const nlohmann::json&)>& condition,
                               std::chrono::seconds patience) const {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // Kept across polls, so the condition sees each trace line at most once.
  size_t checked = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<nlohmann::json>& lines = Trace();
    for (; checked < lines.size(); ++checked) {
      if (condition(lines[checked])) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string GameProcess::ErrorOutput() const {
  std::ifstream in(Folder.File("stderr.txt"));
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ScriptText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<nlohmann::json> TraceEvents(const std::vector<nlohmann::json>& trace, const std::string& type) {
  std::vector<nlohmann::json> found;
  for (const auto& frame : trace) {
    if (!frame.contains("events")) continue;
    for (const auto& event : frame["events"]) {
      if (event.value("type", "") == type) {
        nlohmann::json copy = event;
        copy["frame"] = frame["frame"];
        found.push_back(copy);
      }
    }
  }
  return found;
}
