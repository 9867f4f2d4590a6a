/*
 * Parses the command line and either ends with its exit code or starts the run.
 */
#include "app/GameMain.h"

#include <cstdio>
#include <utility>

#include "app/CommandLine.h"
#include "app/FrameLoop.h"

int GameMain(int argc, char** argv) {
  AppSettings parsed;
  // The table's readers write into parsed by reference, so parsing has to finish before parsed is
  // moved from below.
  const OptionTable options = GameOptionTable(parsed);
  switch (const ParsedCommandLine outcome = options.Parse(argc, argv); outcome.outcome) {
    case CommandLineOutcome::Help:
      std::fputs(options.Help().c_str(), stdout);
      return 0;
    case CommandLineOutcome::Error:
      std::fputs(options.ErrorLine(outcome.error).c_str(), stderr);
      return 2;
    case CommandLineOutcome::Run:
      break;
  }
  // From here on the settings are a constant of the run.
  const AppSettings settings = std::move(parsed);
  return RunGame(settings);
}
