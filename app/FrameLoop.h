// Start-up, the frame loop and shutdown of one run.
#pragma once

#include "app/AppSettings.h"

// Runs the game until the window closes or the frame limit is reached. Returns the
// process exit code: 0, or 1 when a headless file (script, trace) cannot be used or the
// window cannot be opened.
int RunGame(const AppSettings& settings);
