// Scripted input for the headless driver: one event a line, "FRAME EVENT [ARGS]".
// FRAME is a frame number of the run or "SceneClass+OFFSET", counted from the frame in
// which that scene became current. Lines are taken in order. See docs/headless.md.
#pragma once

#include <string>
#include <vector>

struct ScriptLine {
  int LineNumber = 0;
  std::string AnchorScene;  // empty: Frame is a frame number of the run
  long Frame = 0;           // frame number, or offset from the anchor scene's start
  std::string Event;        // move, down, up, text, key, close
  int X = 0;
  int Y = 0;
  std::string Text;  // text for "text", key name for "key"
};

struct InputScript {
  std::vector<ScriptLine> Lines;
  std::string Error;  // first problem found, with its line number
};

InputScript ParseInputScript(const std::string& source);
InputScript LoadInputScript(const std::string& path);

// Feeds the script to the platform frame by frame.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(InputScript script) : Script(std::move(script)) {}

  // Called at the start of each frame, before the input refresh. `currentScene` is the
  // class of the scene that will run this frame and `sceneStartFrame` the frame in which
  // it became current.
  void ApplyDueEvents(long frame, const std::string& currentScene, long sceneStartFrame);

  bool Finished() const { return Next >= Script.Lines.size(); }

 private:
  InputScript Script;
  size_t Next = 0;
};
