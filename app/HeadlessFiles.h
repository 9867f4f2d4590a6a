// The headless driver's files for one run: the input script it plays and the trace it
// writes (docs/headless.md).
#pragma once

#include <memory>
#include <optional>

#include "app/AppSettings.h"
#include "app/InputScript.h"
#include "app/TraceWriter.h"

struct HeadlessFiles {
  std::unique_ptr<ScriptPlayer> Script;  // null when the run has no script
  std::unique_ptr<TraceWriter> Trace;    // null when the run writes no trace
};

// Reads the script and creates the trace that the settings name. Empty, after one line on
// standard error, when the script cannot be read or parsed or the trace cannot be written.
std::optional<HeadlessFiles> OpenHeadlessFiles(const AppSettings& settings);
