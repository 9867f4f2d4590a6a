/*
 * Opens what a headless run reads and writes, before the window exists, so that an unusable file
 * ends the run early.
 */
#include "app/HeadlessFiles.h"

#include <cstdio>

std::optional<HeadlessFiles> OpenHeadlessFiles(const AppSettings& settings) {
  HeadlessFiles files;
  if (!settings.ScriptFile.empty()) {
    InputScript parsed = LoadInputScript(settings.ScriptFile);
    if (!parsed.Error.empty()) {
      std::fprintf(stderr, "orvessa: script %s: %s\n", settings.ScriptFile.c_str(),
                   parsed.Error.c_str());
      return std::nullopt;
    }
    files.Script = std::make_unique<ScriptPlayer>(std::move(parsed));
  }
  // The trace comes second because TraceWriter empties its file on opening: a script with an error
  // leaves an earlier trace intact.
  if (!settings.TraceFile.empty()) {
    files.Trace = std::make_unique<TraceWriter>(settings.TraceFile);
    if (!files.Trace->Ok()) {
      std::fprintf(stderr, "orvessa: cannot write the trace %s\n", settings.TraceFile.c_str());
      return std::nullopt;
    }
  }
  return files;
}
