/*
 * Answers the program's questions to Windows: where it runs, what an environment variable holds,
 * which Japanese fonts to try. Callers see UTF-8 while the system calls take UTF-16; Wide converts
 * on the way in and Narrow on the way out. A failed lookup comes back as an empty string or a null
 * file, without an error code.
 */
#include "platform/host/HostSystem.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/Utf8Path.h"

namespace {

// Null, empty and malformed UTF-8 all give an empty string, which the callers treat as failure.
// With -1 as the input length the count includes the terminator, so "abc" counts 4 and the last
// resize cuts it to 3.
std::wstring Wide(const char* utf8) {
  if (utf8 == nullptr || *utf8 == '\0') return {};
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

// The explicit size keeps the terminator out of the count, so nothing has to be cut off
// afterwards.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

// Windows' font folder, normally C:\Windows\Fonts.
std::string SystemFontFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return Narrow(std::wstring(folder, length) + L"\\Fonts");
}

}  // namespace

std::string ExecutableFolder() {
  // Paths may be longer than MAX_PATH; grow until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A name cut short returns the full buffer size, so only a smaller length proves that it fit.
    // The size goes 260, 520, 1040 and on to 33280, where one more miss gives up.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  return Utf8FromPath(std::filesystem::path(path).parent_path());
}

std::string EnvironmentVariable(const char* name) {
  const std::wstring wideName = Wide(name);
  if (wideName.empty()) return {};
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // A variable set to nothing returns 0 here, and one that grew since the first call returns at
  // least size. Both end as empty, like an unset one.
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return Narrow(value);
}

std::FILE* OpenFileUtf8(const char* path, const char* mode) {
  const std::wstring widePath = Wide(path);
  const std::wstring wideMode = Wide(mode);
  if (widePath.empty() || wideMode.empty()) return nullptr;
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

const std::vector<std::string>& JapaneseFontCandidates() {
  // Built on the first call and then kept. The order is the preference, and no entry is checked
  // for existence.
  static const std::vector<std::string> candidates = [] {
    std::vector<std::string> found;
    const std::string fonts = SystemFontFolder();
    if (!fonts.empty()) {
      // The pop face the game was drawn for (shipped with Microsoft Office).
      found.push_back(fonts + "\\HGRPP1.TTC");
    }
    // Then the proportional face that comes with the game: the Gothic faces of Windows
    // have full-width kana, in which several captions are wider than their buttons.
    const std::string beside = ExecutableFolder();
    found.push_back((beside.empty() ? std::string(".") : beside) + "\\fonts\\ume-pgo5.ttf");
    if (!fonts.empty()) {
      for (const char* file : {"meiryo.ttc", "YuGothM.ttc", "msgothic.ttc"}) found.push_back(fonts + "\\" + file);
    }
    return found;
  }();
  return candidates;
}

const char* MissingFontAdvice() {
  return "Keep the fonts folder that came with the game beside orvessa.exe.";
}
