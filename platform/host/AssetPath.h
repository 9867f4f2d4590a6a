// Where pictures and sounds are found, wherever the program is started from. Internal to
// platform/: the game names its files relative to the asset folder and never asks where
// that is.
#pragma once

#include <string>

// The asset folder: PlatformConfig::AssetDir if set, else $ORVESSA_ASSETS, else the
// "assets" folder beside the executable or in ../share/orvessa, else the source tree's.
const std::string& AssetRoot();
// Absolute paths pass through; relative ones are joined to AssetRoot().
std::string ResolveAssetPath(const char* relative);
