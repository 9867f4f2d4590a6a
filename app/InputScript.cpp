/*
 * Turns script text into ScriptLine records and plays them into the platform's injected input.
 * Parsing checks every line up front, so Apply can rely on known events and key names.
 * ScriptPlayer then walks the lines with a single index, which only moves forward.
 */
#include "app/InputScript.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/InputDevice.h"
#include "platform/ScriptedInput.h"

namespace {

bool ParseNumber(const std::string& text, long& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && ptr == end;
}

// Accepts three forms: "120" is frame 120 of the run, "S_Game" is the start of that scene, and
// "S_Game+30" is 30 frames later. The rfind at position 0 tests for the "S_" prefix, and negative
// frames are refused.
bool ParseFrame(const std::string& token, ScriptLine& line) {
  const auto plus = token.find('+');
  if (plus == std::string::npos) {
    if (ParseNumber(token, line.Frame)) return line.Frame >= 0;
    if (token.rfind("S_", 0) != 0) return false;
    line.AnchorScene = token;
    line.Frame = 0;
    return true;
  }
  line.AnchorScene = token.substr(0, plus);
  return line.AnchorScene.rfind("S_", 0) == 0 && ParseNumber(token.substr(plus + 1), line.Frame) &&
         line.Frame >= 0;
}

// Returns the problem, or an empty string when the line is good.
std::string ParseLine(const std::string& raw, ScriptLine& line) {
  std::istringstream in(raw);
  std::string frame;
  in >> frame >> line.Event;
  if (!ParseFrame(frame, line)) return "bad frame '" + frame + "'";
  if (line.Event == "move") {
    if (!(in >> line.X >> line.Y)) return "move needs X Y";
  } else if (line.Event == "text") {
    // getline takes the rest of the line, so the text may contain blanks; only those in front of
    // it are removed.
    std::getline(in, line.Text);
    const auto start = line.Text.find_first_not_of(" \t");
    line.Text = start == std::string::npos ? "" : line.Text.substr(start);
    if (line.Text.empty()) return "text needs some text";
  } else if (line.Event == "key") {
    if (!(in >> line.Text) || KeyCodeFromName(line.Text.c_str()) < 0) return "unknown key name";
  } else if (line.Event != "down" && line.Event != "up" && line.Event != "close") {
    return "unknown event '" + line.Event + "'";
  }
  return "";
}

void Apply(const ScriptLine& line) {
  if (line.Event == "move") {
    InjectMouseMove(line.X, line.Y);
  } else if (line.Event == "down" || line.Event == "up") {
    InjectMouseButton(MOUSE_INPUT_LEFT, line.Event == "down");
  } else if (line.Event == "text") {
    InjectText(line.Text.c_str());
  } else if (line.Event == "key") {
    InjectKeyPress(KeyCodeFromName(line.Text.c_str()));
  } else if (line.Event == "close") {
    InjectQuit();
  }
}

}  // namespace

InputScript ParseInputScript(const std::string& source) {
  InputScript script;
  std::istringstream in(source);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    // The file is read in binary, so lines ending in CR LF still carry the CR.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') continue;
    // '#' starts a comment, except inside the text of a "text" event.
    std::istringstream head(raw);
    std::string frameToken, eventToken;
    head >> frameToken >> eventToken;
    if (eventToken != "text") raw = raw.substr(0, raw.find('#'));
    ScriptLine line;
    line.LineNumber = number;
    if (std::string problem = ParseLine(raw, line); !problem.empty()) {
      // The lines parsed so far stay in the result, so a caller has to look at Error before
      // playing it.
      script.Error = "line " + std::to_string(number) + ": " + problem;
      return script;
    }
    script.Lines.push_back(line);
  }
  return script;
}

InputScript LoadInputScript(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    InputScript script;
    script.Error = "cannot read " + path;
    return script;
  }
  std::ostringstream content;
  content << file.rdbuf();
  return ParseInputScript(content.str());
}

void ScriptPlayer::ApplyDueEvents(long frame, const std::string& currentScene,
                                  long sceneStartFrame) {
  // Several lines can fire in one frame, and one whose frame has already passed fires at once. A
  // line that is not yet due, or whose scene is not running, holds back all lines after it. With a
  // scene that started in frame 200, an offset of 30 is due in frame 230.
  while (Next < Script.Lines.size()) {
    const ScriptLine& line = Script.Lines[Next];
    long due = line.Frame;
    if (!line.AnchorScene.empty()) {
      if (line.AnchorScene != currentScene) return;
      due = sceneStartFrame + line.Frame;
    }
    if (due > frame) return;
    Apply(line);
    ++Next;
  }
}
