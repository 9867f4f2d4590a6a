// What the game's main does: the command line read, then the run it asks for.
#pragma once

// --help prints the options and returns 0; a command line that is not understood prints
// one line on stderr and returns 2; otherwise the run's exit code (RunGame).
int GameMain(int argc, char** argv);
