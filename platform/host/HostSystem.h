// What the platform asks of the operating system, in UTF-8. Internal to platform/;
// posix/ and windows/ each implement it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The folder holding the running program, or "" if the system cannot say.
std::string ExecutableFolder();
// The value of an environment variable, or "" when it is unset.
std::string EnvironmentVariable(const char* name);
// fopen for a UTF-8 path. nullptr if the file cannot be opened; the caller closes it.
std::FILE* OpenFileUtf8(const char* path, const char* mode);
// Japanese font files to try, best first: the system's own, then any shipped with the game.
const std::vector<std::string>& JapaneseFontCandidates();
// One sentence for the player when none of them exists.
const char* MissingFontAdvice();
