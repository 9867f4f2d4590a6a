/*
 * Tests candidate font paths in list order by file type alone, opening none.
 */
#include "platform/sdl/FontLocator.h"

#include <filesystem>
#include <system_error>

#include "platform/host/HostSystem.h"
#include "platform/Utf8Path.h"

std::string FindJapaneseFontFile() {
  for (const std::string& candidate : JapaneseFontCandidates()) {
    // Makes a failed check return false instead of throwing, so the next candidate is tried.
    std::error_code error;
    if (std::filesystem::is_regular_file(PathFromUtf8(candidate), error)) return candidate;
  }
  return {};
}
