/*
 * Reads whole files, and ties a uniquely named temporary directory to an object's lifetime: the
 * constructor creates it, and the destructor deletes it with its contents.
 */
#include "tests/tools/ranking/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvessa-ranking-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern then holds the real name. On failure
  // path_ stays empty, which the destructor checks.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from throwing filesystem errors out of a destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
