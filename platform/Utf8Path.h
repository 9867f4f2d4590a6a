// File system paths to and from UTF-8 text. The game's strings are UTF-8 everywhere;
// std::filesystem::path built from a plain std::string would read them in the system's
// narrow code page on Windows and garble Japanese names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
