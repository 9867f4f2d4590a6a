/*
 * Runs a game binary to its end in a scratch folder and turns the files it leaves into an
 * in-memory result. RunHeadless reads the trace and the error text only after the child has
 * exited, so neither is still growing. The query methods work on the parsed Frames alone, which
 * outlive the folder, and take a position in Frames as the frame number.
 */
#include "testkit/HeadlessRun.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

long HeadlessRun::FirstFrameOf(const std::string& sceneClass, long from) const {
  // The start must not be negative, since it indexes Frames directly; at or past the end, the
  // result is -1.
  for (long n = from; n < static_cast<long>(Frames.size()); ++n) {
    if (Frames[n].value("scene", "") == sceneClass) return n;
  }
  return -1;
}

const nlohmann::json& HeadlessRun::Fields(long n) const {
  // Static, so the returned reference stays valid after the call.
  static const nlohmann::json empty = nlohmann::json::object();
  if (n < 0 || n >= static_cast<long>(Frames.size())) return empty;
  return Frames[n]["fields"];
}

std::vector<nlohmann::json> HeadlessRun::Events(const std::string& type) const {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& frame : Frames) {
    if (!frame.contains("events")) continue;
    for (const nlohmann::json& event : frame["events"]) {
      if (event.value("type", "") != type) continue;
      nlohmann::json copy = event;
      copy["frame"] = frame["frame"];
      found.push_back(std::move(copy));
    }
  }
  return found;
}

HeadlessRun RunHeadless(const std::string& binary, const std::string& script, long frames,
                        const std::vector<std::string>& extraArgs) {
  namespace fs = std::filesystem;
  HeadlessRun run;
  const ScratchFolder folder("run");
  if (folder.path().empty()) return run;
  const fs::path dir = folder.path();
  const fs::path scriptFile = dir / "script.txt";
  const fs::path traceFile = dir / "trace.jsonl";
  const fs::path errFile = dir / "stderr.txt";
  std::ofstream(scriptFile, std::ios::binary) << script;

  std::vector<std::string> args = {
      binary,     "--headless",        "--frames", std::to_string(frames),
      "--script", scriptFile.string(), "--trace",  traceFile.string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  ChildProcess game;
  if (game.Start(args, OutputToFiles("", errFile.string()))) run.ExitCode = game.Wait().ExitCode();

  std::ifstream trace(traceFile, std::ios::binary);
  for (std::string line; std::getline(trace, line);) {
    // With exceptions off, a line that is not JSON is stored as a discarded value, which keeps
    // later records at their positions.
    if (!line.empty()) run.Frames.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  std::ostringstream err;
  err << std::ifstream(errFile).rdbuf();
  run.Stderr = err.str();
  return run;
}
