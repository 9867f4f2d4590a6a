// The game in a real window, on a private X server (Xvfb) started by the test: the
// picture is scaled to the window, the mouse comes back in logical pixels, and the window
// never runs faster than 60 frames per second.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/Graphics.h"
#include "platform/InputDevice.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "tests/platform/PrivateXServer.h"

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server.Display.empty()) GTEST_SKIP() << "Xvfb is not available (tools/install-deps.sh installs it)";
    setenv("DISPLAY", Server.Display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetPlatformConfig(PlatformConfig{});
    ASSERT_EQ(DxLib_Init(), 0);
  }
  void TearDown() override { DxLib_End(); }

  static void RunFrames(int count) {
    for (int i = 0; i < count; ++i) {
      ScreenFlip();
      ProcessMessage();
    }
  }

  PrivateXServer Server;
};

// Counted from before the first frame: the pacer makes up frames that came late after
// its first one, so a slow first frame may be followed by a quick burst.
TEST_F(Window, NeverFasterThanSixtyFramesASecond) {
  const auto start = std::chrono::steady_clock::now();
  RunFrames(61);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(980));
}

TEST_F(Window, PictureIsScaledAndTheMouseMappedBack) {
  SDL_SetWindowSize(DisplayWindow(), 1280, 720);  // 960x720 picture between 160-pixel bars
  RunFrames(3);
  SDL_WarpMouseInWindow(DisplayWindow(), 640, 360);
  RunFrames(3);
  int x = -1, y = -1;
  GetMousePoint(&x, &y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  SDL_WarpMouseInWindow(DisplayWindow(), 160 + 15, 30);
  RunFrames(3);
  GetMousePoint(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);

  // Drawing and reading back still work in logical pixels on the window's back buffer.
  DrawBox(0, 0, 640, 480, GetColor(10, 20, 30), 1);
  DrawBox(600, 400, 640, 480, GetColor(250, 0, 0), 1);
  EXPECT_EQ(GetDrawScreenPixel(639, 479), 0xFA0000);
  EXPECT_EQ(GetDrawScreenPixel(0, 0), 0x0A141E);
  EXPECT_EQ(ScreenFlip(), 0);
}

}  // namespace
