#include "platform/host/HostSystem.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string ExecutableFolder() {
  std::error_code error;
  // The kernel keeps /proc/self/exe as a link to the running binary, so the result does not depend
  // on the working directory; an unreadable link gives an empty string.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// An unset variable and an empty one both come back as "".
std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// POSIX takes path bytes as they are, so UTF-8 needs no conversion.
std::FILE* OpenFileUtf8(const char* path, const char* mode) { return std::fopen(path, mode); }

const std::vector<std::string>& JapaneseFontCandidates() {
  // A bold proportional face first: the game's captions are laid out for a proportional
  // pop face, and in a face with full-width kana several are wider than their buttons.
  // Then a rounded face and plain Gothic faces, all from Debian font packages.
  static const std::vector<std::string> candidates = {
      "/usr/share/fonts/truetype/horai-umefont/ume-pgo5.ttf",
      "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf",
      "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf",
      "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJKjp-Regular.otf",
      "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
      "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
      "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
  };
  return candidates;
}

const char* MissingFontAdvice() { return "Install fonts-horai-umefont."; }
