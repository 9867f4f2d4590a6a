// Finds the Japanese TrueType font that stands in for every face name the game asks for.
#pragma once

#include <string>
#include <vector>

// Font files tried in order: a rounded face first, then plain Gothic faces, all from
// Debian font packages.
const std::vector<std::string>& JapaneseFontCandidates();
// The first candidate that exists as a regular file, or "" if none does.
std::string FindJapaneseFontFile();
