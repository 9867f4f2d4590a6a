// Stand-ins for the platform's diagnostics and error box in the match connection tests:
// they record what the connection shows instead of opening a window.
#pragma once

#include <string>
#include <vector>

struct RecordedBox {
  std::string caption;
  std::string text;
};

std::vector<std::string>& RecordedDebugLines();
std::vector<RecordedBox>& RecordedBoxes();
bool DebugLinesContain(const std::string& text);
