#include "platform/sdl/FontLocator.h"

#include <filesystem>
#include <system_error>

const std::vector<std::string>& JapaneseFontCandidates() {
  static const std::vector<std::string> candidates = {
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

std::string FindJapaneseFontFile() {
  for (const std::string& candidate : JapaneseFontCandidates()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}
