// Writes the headless trace: one JSON object per frame (JSON Lines). See docs/headless.md.
#pragma once

#include <fstream>
#include <string>

class SceneMgr;

class TraceWriter {
 public:
  // Check Ok() afterwards; a trace that cannot be written is an error of the run.
  explicit TraceWriter(const std::string& path);
  bool Ok() const { return static_cast<bool>(File); }

  // Records the frame just drawn together with the events it recorded.
  void WriteFrame(long frame, const SceneMgr& scenes);

 private:
  std::ofstream File;
};
