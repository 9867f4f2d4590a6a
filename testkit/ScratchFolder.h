// A fresh folder for one test's files, removed with everything in it at the end.
#pragma once

#include <string>

class ScratchFolder {
 public:
  // label goes into the folder's name, to tell whose files a left-over folder held.
  explicit ScratchFolder(const std::string& label = "test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
