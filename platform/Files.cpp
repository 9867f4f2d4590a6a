// Small text files read with stdio; paths are UTF-8. Handles are small integers over FILE pointers.
#include "platform/Files.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "platform/host/HostSystem.h"

namespace {

struct OpenFiles {
  std::map<int, std::FILE*> Files;
  // Only ever counts up, so the number of a closed file is not given out again and a stale handle
  // finds nothing.
  int NextHandle = 0;
};

OpenFiles& Files() {
  static OpenFiles files;
  return files;
}

std::FILE* Find(int handle) {
  auto found = Files().Files.find(handle);
  return found == Files().Files.end() ? nullptr : found->second;
}

}  // namespace

int FileRead_open(const char* path, int) {
  if (path == nullptr) return -1;
  std::FILE* file = OpenFileUtf8(path, "rb");
  if (file == nullptr) return -1;
  const int handle = Files().NextHandle++;
  Files().Files.emplace(handle, file);
  return handle;
}

int FileRead_scanf(int handle, const char* format, ...) {
  std::FILE* file = Find(handle);
  if (file == nullptr || format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  const int assigned = std::vfscanf(file, format, arguments);
  va_end(arguments);
  // With "%d", the text "abc" gives 0 (no match, and the text stays unread), while the end of the
  // file gives -1.
  return assigned == EOF ? -1 : assigned;
}

int FileRead_close(int handle) {
  std::FILE* file = Find(handle);
  if (file == nullptr) return -1;
  std::fclose(file);
  // Without this a second close would find the old pointer and close it twice; now it returns -1.
  Files().Files.erase(handle);
  return 0;
}
