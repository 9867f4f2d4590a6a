// The game's command line: one option table drives both the parsing and --help.
#pragma once

#include "app/AppSettings.h"
#include "base/OptionTable.h"

// Every option of the game. Parsing writes into settings, which must outlive the table;
// options that are not given keep the values settings had.
OptionTable GameOptionTable(AppSettings& settings);
