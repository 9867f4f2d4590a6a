// Parses the game's command line.
#pragma once

#include <string>

#include "app/AppOptions.h"

struct CommandLineResult {
  AppOptions Options;
  bool ShowHelp = false;
  std::string Error;  // non-empty when the command line is not understood
};

CommandLineResult ParseCommandLine(int argc, char** argv);
const char* CommandLineHelp();
