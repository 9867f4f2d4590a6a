// Platform tests run on both renderers: headless, and in a window on a private X server.
// The fixture starts the platform on the renderer its parameter picks and ends it again;
// the back buffer is read back from the renderer itself.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/DrawPipeline.h"
#include "testkit/PrivateXServer.h"

// The back buffer's pixels as 0xRRGGBB, with every held-back draw made first.
inline std::vector<std::uint32_t> ReadBackBufferPixels() {
  constexpr int kWidth = 640, kHeight = 480;
  SettleHeldBackDraws();
  SettleBackBuffer();
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  SDL_Renderer* renderer = DisplayRenderer();
  SDL_SetRenderTarget(renderer, BackBufferTarget());
  SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), kWidth * 4);
  RestoreDrawTarget();
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

// The parameter: true for the window renderer. A derived SetUp calls this one first and
// returns when IsSkipped() or HasFatalFailure().
class EitherRenderer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const bool windowed = GetParam();
    if (windowed) {
      Server = std::make_unique<PrivateXServer>();
      if (Server->Display.empty()) GTEST_SKIP() << "Xvfb is not available (tools/install-deps.sh installs it)";
      setenv("DISPLAY", Server->Display.c_str(), 1);
      // A headless start earlier in the process leaves SDL's dummy driver chosen.
      unsetenv("SDL_VIDEODRIVER");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlatformConfig config;
    config.Headless = !windowed;
    SetPlatformConfig(config);
    ASSERT_EQ(DxLib_Init(), 0);
    Started = true;
  }
  void TearDown() override {
    if (!Started) return;
    SetDrawShortcuts(true);
    DxLib_End();
  }

  std::unique_ptr<PrivateXServer> Server;
  bool Started = false;
};
