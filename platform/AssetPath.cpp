/*
 * Finds the folder holding the game's assets and turns relative asset names into paths inside it.
 * The configured folder wins, then the environment variable, then folders placed around the
 * executable, then the source tree. The search runs on the first AssetRoot call and its result is
 * kept, so the configuration must be set before then.
 */
#include "platform/AssetPath.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/System.h"

namespace fs = std::filesystem;

namespace {

fs::path ExecutableDir() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path(error) : exe.parent_path();
}

// The marker file every asset folder has, so a stray "assets" folder is not taken.
bool LooksLikeAssetDir(const fs::path& dir) {
  std::error_code error;
  return fs::is_regular_file(dir / "もも2.png", error) || fs::is_directory(dir / "Graph", error);
}

std::string FindAssetRoot() {
  // Both explicit settings are taken as given, without the marker test the candidates below must
  // pass.
  if (!GetPlatformConfig().AssetDir.empty()) return GetPlatformConfig().AssetDir;
  if (const char* env = std::getenv("ORVESSA_ASSETS"); env && *env) return env;
  const fs::path exeDir = ExecutableDir();
  for (const fs::path& candidate :
       {exeDir / "assets", exeDir / ".." / "share" / "orvessa" / "assets", exeDir / ".." / "assets",
        fs::path(ORVESSA_SOURCE_ASSET_DIR)}) {
    if (LooksLikeAssetDir(candidate)) return fs::weakly_canonical(candidate).string();
  }
  return ORVESSA_SOURCE_ASSET_DIR;
}

}  // namespace

const std::string& AssetRoot() {
  static const std::string root = FindAssetRoot();
  return root;
}

std::string ResolveAssetPath(const char* relative) {
  // Null counts as an empty name and yields the root itself.
  fs::path path(relative ? relative : "");
  if (path.is_absolute()) return path.string();
  return (fs::path(AssetRoot()) / path).string();
}
