/*
 * Makes a uniquely named folder under the system's temporary directory and later deletes it,
 * ignoring errors, if it was made.
 */
#include "testkit/ScratchFolder.h"

#include <stdlib.h>

#include <filesystem>

ScratchFolder::ScratchFolder(const std::string& label) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("orvessa-" + label + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
