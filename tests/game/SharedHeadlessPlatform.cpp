/*
 * Hands over the headless config, applies the pre-init settings, calls DxLib_Init and then applies
 * the post-init ones; a failed start exits with status 1, so returning means the platform runs.
 */
#include "tests/game/SharedHeadlessPlatform.h"

#include <cstdio>
#include <cstdlib>

#include "app/StartupSettings.h"
#include "platform/System.h"

void StartSharedHeadlessPlatform(const std::string& assetDir) {
  static bool started = false;
  if (started) return;
  PlatformConfig config;
  config.Headless = true;
  config.AssetDir = assetDir;
  SetPlatformConfig(config);
  ApplyPreInitSettings();
  if (DxLib_Init() != 0) {
    std::fprintf(stderr, "the headless platform did not start\n");
    std::exit(1);
  }
  ApplyPostInitSettings();
  started = true;
}
