// Parses the game's command line.
#pragma once

#include <string>

#include "app/AppSettings.h"

struct CommandLineResult {
  AppSettings Settings;
  bool ShowHelp = false;
  std::string Error;  // non-empty when the command line is not understood
};

CommandLineResult ParseCommandLine(int argc, char** argv);
const char* CommandLineHelp();
