/*
 * Joins relative file names to one asset folder. The first relative name resolved, or the first
 * call of AssetRoot, runs the folder search, and its result is kept for the rest of the run.
 * SetPlatformConfig must therefore come before that, or its AssetDir has no effect here.
 */
#include "platform/host/AssetPath.h"

#include <filesystem>
#include <system_error>

#include "platform/host/HostSystem.h"
#include "platform/System.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace {

fs::path ExecutableDir() {
  const std::string folder = ExecutableFolder();
  std::error_code error;
  return folder.empty() ? fs::current_path(error) : PathFromUtf8(folder);
}

// The marker file every asset folder has, so a stray "assets" folder is not taken.
bool LooksLikeAssetDir(const fs::path& dir) {
  std::error_code error;
  // Either marker is enough. With the error_code overloads an unreadable folder counts as no match
  // instead of throwing.
  return fs::is_regular_file(dir / PathFromUtf8("もも2.png"), error) ||
         fs::is_directory(dir / "Graph", error);
}

std::string FindAssetRoot() {
  // This setting and the environment variable are returned without the marker check.
  if (!GetPlatformConfig().AssetDir.empty()) return GetPlatformConfig().AssetDir;
  if (std::string env = EnvironmentVariable("ORVESSA_ASSETS"); !env.empty()) return env;
  const fs::path exeDir = ExecutableDir();
  for (const fs::path& candidate :
       {exeDir / "assets", exeDir / ".." / "share" / "orvessa" / "assets", exeDir / ".." / "assets",
        PathFromUtf8(ORVESSA_SOURCE_ASSET_DIR)}) {
    if (LooksLikeAssetDir(candidate)) return Utf8FromPath(fs::weakly_canonical(candidate));
  }
  return ORVESSA_SOURCE_ASSET_DIR;
}

}  // namespace

const std::string& AssetRoot() {
  static const std::string root = FindAssetRoot();
  return root;
}

std::string ResolveAssetPath(const char* relative) {
  const fs::path path = PathFromUtf8(relative ? relative : "");
  if (path.is_absolute()) return Utf8FromPath(path);
  return Utf8FromPath(PathFromUtf8(AssetRoot()) / path);
}
