/*
 * Parses the command line, then returns 0 after help, 2 after an error with the help text, or
 * RunGame's code.
 */
#include <cstdio>

#include "app/CommandLine.h"
#include "app/FrameLoop.h"

int main(int argc, char** argv) {
  const CommandLineResult parsed = ParseCommandLine(argc, argv);
  if (parsed.ShowHelp) {
    std::fputs(CommandLineHelp(), stdout);
    return 0;
  }
  if (!parsed.Error.empty()) {
    std::fprintf(stderr, "orvessa: %s\n%s", parsed.Error.c_str(), CommandLineHelp());
    return 2;
  }
  return RunGame(parsed.Settings);
}
