// Starts the headless platform once for the test process, with the game's start-up
// settings, so tests can run real scenes and read pixels back.
#pragma once

#include <string>

// Starts the platform on first call; assetDir empty means the game's own assets. Later
// calls do nothing (the platform reads its settings only once).
void StartSharedHeadlessPlatform(const std::string& assetDir = "");
