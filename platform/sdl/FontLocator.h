// Finds the Japanese TrueType font that stands in for every face name the game asks for.
#pragma once

#include <string>

// The first of JapaneseFontCandidates() (HostSystem.h) that exists as a regular file, or
// "" if none does.
std::string FindJapaneseFontFile();
