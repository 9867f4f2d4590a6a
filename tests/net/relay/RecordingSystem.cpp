/*
 * Defines DebugOutput and ShowErrorMessageBox to append to two lists that the tests read through
 * accessors; the lists last as long as the process, so a test clears them before relying on what
 * they hold.
 */
#include "tests/net/relay/RecordingSystem.h"

#include "platform/System.h"

std::vector<std::string>& RecordedDebugLines() {
  static std::vector<std::string> lines;
  return lines;
}

std::vector<RecordedBox>& RecordedBoxes() {
  static std::vector<RecordedBox> boxes;
  return boxes;
}

bool DebugLinesContain(const std::string& text) {
  for (const std::string& line : RecordedDebugLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void DebugOutput(const char* utf8Line) { RecordedDebugLines().emplace_back(utf8Line); }

int ShowErrorMessageBox(const char* utf8Caption, const char* utf8Text) {
  RecordedBoxes().push_back({utf8Caption, utf8Text});
  return 0;
}
