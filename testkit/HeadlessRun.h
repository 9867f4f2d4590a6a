// Runs the real game binary headless with a script and reads back its per-frame trace.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct HeadlessRun {
  int ExitCode = -1;
  std::vector<nlohmann::json> Frames;  // one trace record per frame, in order
  std::string Stderr;

  // The first frame at or after `from` whose scene is sceneClass; -1 if none.
  long FirstFrameOf(const std::string& sceneClass, long from = 0) const;
  // The trace fields of frame n (an empty object beyond the end).
  const nlohmann::json& Fields(long n) const;
  // Every event of the given type across the run, with its frame added as "frame".
  std::vector<nlohmann::json> Events(const std::string& type) const;
};

// Runs binary --headless --frames frames --script <script> --trace <tmp> plus extraArgs,
// waits for it to end and parses the trace. Files live in a fresh temporary folder.
HeadlessRun RunHeadless(const std::string& binary, const std::string& script, long frames,
                        const std::vector<std::string>& extraArgs = {});
