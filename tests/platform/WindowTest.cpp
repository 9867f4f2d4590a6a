// The game in a real window, on a private X server (Xvfb) started by the test: the
// picture is scaled to the window and to fullscreen, the mouse comes back in logical
// pixels, the window never runs faster than 60 frames per second, and it stays alive
// while the game waits inside a frame (the error box, a connect, a timer).
#include <SDL.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/InputDevice.h"
#include "platform/Network.h"
#include "platform/System.h"
#include "platform/sdl/Display.h"
#include "platform/sdl/InGameMessageBox.h"
#include "platform/sdl/Internal.h"
#include "testkit/ChildProcess.h"
#include "testkit/PrivateXServer.h"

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

  static void PushKeyPress(SDL_Keycode key, Uint16 modifiers) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(DisplayWindow());
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  static void PushLeftButton(bool down, int windowX, int windowY) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(DisplayWindow());
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = windowX;
    event.button.y = windowY;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  // Where the picture's corners are in the window, as the renderer scales it there.
  static SDL_Rect PictureInWindow() {
    SDL_Renderer* renderer = DisplayRenderer();
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    int left = 0, top = 0, right = 0, bottom = 0;
    SDL_RenderLogicalToWindow(renderer, 0, 0, &left, &top);
    SDL_RenderLogicalToWindow(renderer, 640, 480, &right, &bottom);
    SDL_SetRenderTarget(renderer, target);
    return SDL_Rect{left, top, right - left, bottom - top};
  }

  // Where the centre of the picture's pixel (x, y) is in the window.
  static SDL_Point WindowPointOf(int x, int y) {
    const SDL_Rect picture = PictureInWindow();
    return SDL_Point{picture.x + static_cast<int>((x + 0.5) * picture.w / 640),
                     picture.y + static_cast<int>((y + 0.5) * picture.h / 480)};
  }

  static void RunFrames(int count) {
    for (int i = 0; i < count; ++i) {
      ScreenFlip();
      ProcessMessage();
    }
  }

  // Resizes the window and lets frames pass until the game draws where that size wants:
  // on the window itself at 640x480, in a texture scaled to it at any other size.
  static void ResizeWindow(SDL_Point size) {
    SDL_SetWindowSize(DisplayWindow(), size.x, size.y);
    const bool onWindow = size.x == 640 && size.y == 480;
    for (int i = 0; i < 60 && (BackBufferTarget() == nullptr) != onWindow; ++i) RunFrames(1);
    ASSERT_EQ(BackBufferTarget() == nullptr, onWindow);
    // SDL takes the new size at once; the X server's drawable follows a little later.
    RunFrames(10);
  }

  // A window manager on the private X server (fullscreen is the window manager's to grant)
  // and the game's window made anew, which the manager sees being made, as on a desktop.
  bool StartWindowManager(ChildProcess& manager) {
    if (!manager.Start({"jwm"}, OutputToFiles("/dev/null", "/dev/null")) ||
        manager.WaitFor(std::chrono::milliseconds(500))) {
      return false;
    }
    DxLib_End();
    EXPECT_EQ(DxLib_Init(), 0);
    RunFrames(10);
    return true;
  }

  // Presses the toggle and lets frames pass until the window manager has given the window
  // its new size.
  static void ToggleFullscreenAndSettle(bool fullscreen) {
    PushKeyPress(SDLK_F11, KMOD_NONE);
    RunFrames(3);
    ASSERT_EQ(DisplayIsFullscreen(), fullscreen);
    RunFrames(30);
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

// F11 and Alt+Enter go to desktop fullscreen and back. The picture keeps 4:3 between
// bars, clicks land on the picture's pixels in both, and the game never sees the keys.
TEST_F(Window, FullscreenTogglesKeepTheShapeAndWhereClicksLand) {
  ChildProcess manager;
  if (!StartWindowManager(manager)) GTEST_SKIP() << "jwm is not available (tools/install-deps.sh installs it)";
  const struct {
    const char* Name;
    SDL_Keycode Key;
    Uint16 Modifiers;
  } toggles[] = {{"F11", SDLK_F11, KMOD_NONE}, {"Alt+Enter", SDLK_RETURN, KMOD_LALT}};
  for (const auto& toggle : toggles) {
    for (const bool fullscreen : {true, false}) {
      SCOPED_TRACE(std::string(toggle.Name) + (fullscreen ? " into fullscreen" : " back to the window"));
      PushKeyPress(toggle.Key, toggle.Modifiers);
      RunFrames(3);
      ASSERT_EQ(DisplayIsFullscreen(), fullscreen);
      // The window manager takes its time; the mouse below tells whether the window
      // really has the new size.
      RunFrames(30);
      int width = 0, height = 0;
      SDL_GetWindowSize(DisplayWindow(), &width, &height);
      EXPECT_EQ(width, fullscreen ? 1280 : 640);
      EXPECT_EQ(height, fullscreen ? 800 : 480);
      char keys[256];
      GetHitKeyStateAll(keys);
      EXPECT_EQ(keys[SDL_GetScancodeFromKey(toggle.Key)], 0) << "the game does not see the toggle";

      // The picture's corners in the window: 4:3, centred, touching the top and bottom.
      const SDL_Rect picture = PictureInWindow();
      EXPECT_NEAR(picture.y, 0, 1);
      EXPECT_NEAR(picture.h, height, 1);
      EXPECT_NEAR(static_cast<double>(picture.w) / picture.h, 4.0 / 3.0, 0.01);
      EXPECT_NEAR(picture.x, width - picture.x - picture.w, 1) << "bars of the same width on both sides";

      const SDL_Point corner = WindowPointOf(5, 470);
      SDL_WarpMouseInWindow(DisplayWindow(), corner.x, corner.y);
      RunFrames(3);
      int x = -1, y = -1;
      GetMousePoint(&x, &y);
      EXPECT_EQ(x, 5);
      EXPECT_EQ(y, 470);

      const SDL_Point peach = WindowPointOf(80, 240);
      PushLeftButton(true, peach.x, peach.y);
      PushLeftButton(false, peach.x, peach.y);
      RunFrames(1);
      GetMousePoint(&x, &y);
      EXPECT_EQ(GetMouseInput() & MOUSE_INPUT_LEFT, MOUSE_INPUT_LEFT) << "the click is seen";
      EXPECT_EQ(x, 80);
      EXPECT_EQ(y, 240);
      RunFrames(1);
    }
  }
}

// The colour (0xRRGGBB) of the window's own pixel at (x, y), as last presented. SDL reads
// only inside the picture's viewport; without the logical size the viewport is the whole
// window, bars included.
int WindowPixel(int x, int y) {
  SDL_Renderer* renderer = DisplayRenderer();
  SDL_Texture* target = SDL_GetRenderTarget(renderer);
  SDL_SetRenderTarget(renderer, nullptr);
  int logicalWidth = 0, logicalHeight = 0;
  SDL_RenderGetLogicalSize(renderer, &logicalWidth, &logicalHeight);
  SDL_RenderSetLogicalSize(renderer, 0, 0);
  const SDL_Rect one{x, y, 1, 1};
  Uint32 pixel = 0xFFFFFFFF;
  const bool read = SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_RGB888, &pixel, sizeof pixel) == 0;
  SDL_RenderSetLogicalSize(renderer, logicalWidth, logicalHeight);
  SDL_SetRenderTarget(renderer, target);
  return read ? static_cast<int>(pixel & 0xFFFFFF) : -1;
}

// A frame whose four corners and centre each have a colour of their own, presented.
void PresentMarkedFrame() {
  DrawBox(0, 0, 640, 480, GetColor(0, 160, 0), 1);
  DrawBox(0, 0, 40, 40, GetColor(200, 0, 0), 1);
  DrawBox(600, 0, 640, 40, GetColor(0, 0, 200), 1);
  DrawBox(0, 440, 40, 480, GetColor(200, 200, 0), 1);
  DrawBox(600, 440, 640, 480, GetColor(200, 0, 200), 1);
  ScreenFlip();
  ProcessMessage();
}

// Resizing first, then fullscreen: the whole picture, 4:3 between bars, clicks mapped to
// it; back to the window, the size it had before.
TEST_F(Window, FullscreenAfterAResizeShowsTheWholePictureAndTheWindowComesBackAsItWas) {
  ChildProcess manager;
  if (!StartWindowManager(manager)) GTEST_SKIP() << "jwm is not available (tools/install-deps.sh installs it)";
  ResizeWindow({900, 700});
  ResizeWindow({800, 600});
  for (const bool fullscreen : {true, false}) {
    SCOPED_TRACE(fullscreen ? "into fullscreen" : "back to the window");
    ToggleFullscreenAndSettle(fullscreen);
    int width = 0, height = 0;
    SDL_GetWindowSize(DisplayWindow(), &width, &height);
    EXPECT_EQ(width, fullscreen ? 1280 : 800);
    EXPECT_EQ(height, fullscreen ? 800 : 600);
    PresentMarkedFrame();
    PresentMarkedFrame();

    const SDL_Rect picture = PictureInWindow();
    EXPECT_NEAR(picture.h, height, 1);
    EXPECT_NEAR(picture.w, height * 4 / 3, 1);
    const struct {
      int X, Y, Colour;
    } marks[] = {{20, 20, 0xC80000},   {620, 20, 0x0000C8},  {20, 460, 0xC8C800},
                 {620, 460, 0xC800C8}, {320, 240, 0x00A000}, {320, 470, 0x00A000}};
    for (const auto& mark : marks) {
      const SDL_Point at = WindowPointOf(mark.X, mark.Y);
      EXPECT_EQ(WindowPixel(at.x, at.y), mark.Colour) << "picture pixel " << mark.X << "," << mark.Y;
    }
    if (fullscreen) {
      EXPECT_EQ(WindowPixel(picture.x / 2, height / 2), 0) << "black bar on the left";
      EXPECT_EQ(WindowPixel(width - picture.x / 2, height / 2), 0) << "and on the right";
    }

    const SDL_Point corner = WindowPointOf(630, 470);
    PushLeftButton(true, corner.x, corner.y);
    PushLeftButton(false, corner.x, corner.y);
    RunFrames(1);
    int x = -1, y = -1;
    GetMousePoint(&x, &y);
    EXPECT_EQ(x, 630);
    EXPECT_EQ(y, 470);
    RunFrames(1);
  }
}

// What the box's hook saw of its pictures; on the third it answers the box.
struct BoxPictures {
  int Count = 0;
  int Backdrop = -1;
  std::vector<SDL_Event> Answer;
};
BoxPictures seen;

void ReadTheBoxAndAnswer() {
  if (seen.Count++ == 0) seen.Backdrop = GetDrawScreenPixel(2, 2);
  if (seen.Count == 3) {
    for (SDL_Event& event : seen.Answer) ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
}

SDL_Event LeftButton(bool down, SDL_Point at) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = SDL_GetWindowID(DisplayWindow());
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = at.x;
  event.button.y = at.y;
  return event;
}

SDL_Point ScaledBy(SDL_Point point, double scale) {
  return SDL_Point{static_cast<int>(point.x * scale), static_cast<int>(point.y * scale)};
}

// The box waits for its answer with the window alive, over the game's last frame; a
// click on OK lets the game go on, a close request ends it at the next message step.
TEST_F(Window, ErrorBoxIsDrawnInTheWindowOverTheLastFrameUntilAnswered) {
  const InGameMessageBox layout("通信エラー - オルヴェサ", "切断されました。");
  const SDL_Point ok{layout.OkButton().x + layout.OkButton().w / 2, layout.OkButton().y + layout.OkButton().h / 2};
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  const struct {
    const char* Name;
    SDL_Point WindowSize;  // at 640x480 the game draws on the window itself
    std::vector<SDL_Event> Answer;
    int AfterBox;  // what ProcessMessage says next
  } cases[] = {
      {"OK clicked", {640, 480}, {LeftButton(true, ok), LeftButton(false, ok)}, 0},
      {"OK clicked in a larger window",
       {800, 600},
       {LeftButton(true, ScaledBy(ok, 1.25)), LeftButton(false, ScaledBy(ok, 1.25))},
       0},
      {"window closed", {640, 480}, {quit}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ResizeWindow(c.WindowSize);
    DrawBox(0, 0, 640, 480, GetColor(200, 0, 0), 1);
    RunFrames(1);  // the game's last frame: all red
    ClearDrawScreen();
    seen = BoxPictures{};
    seen.Answer = c.Answer;
    SetMessageBoxFrameHook(ReadTheBoxAndAnswer);
    TakeRecordedEvents();
    EXPECT_EQ(ShowErrorMessageBox("通信エラー - オルヴェサ", "切断されました。"), 0);
    SetMessageBoxFrameHook(nullptr);
    EXPECT_GE(seen.Count, 3) << "the box stayed up until answered";
    EXPECT_NEAR((seen.Backdrop >> 16) & 0xFF, 90, 2) << "the last frame, dimmed, behind the box";
    EXPECT_EQ(seen.Backdrop & 0xFFFF, 0);
    EXPECT_EQ(GetDrawScreenPixel(2, 2), 0) << "the frame goes on with a cleared back buffer";
    const auto events = TakeRecordedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["caption"], "通信エラー - オルヴェサ");
    EXPECT_EQ(ProcessMessage(), c.AfterBox);
    EXPECT_EQ(GetMouseInput() & MOUSE_INPUT_LEFT, 0) << "the click on OK is not the game's";
  }
}

// Waits inside a frame keep the window alive: input stays queued for the game, a close
// request ends the wait at once, and so it does a connect that would take long.
TEST_F(Window, WaitsKeepTheWindowAliveAndGiveUpWhenItIsClosed) {
  PushKeyPress(SDLK_a, KMOD_NONE);
  EXPECT_EQ(WaitTimer(50), 0);
  EXPECT_EQ(ProcessMessage(), 0);
  char keys[256];
  GetHitKeyStateAll(keys);
  EXPECT_NE(keys[SDL_SCANCODE_A], 0) << "the key pressed during the wait reaches the game";

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitTimer(60000), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(ProcessMessage(), -1);
}

// A wait that starts after the game has cleared for its next frame still shows the frame
// last presented, whether the game draws on the window itself or on a texture scaled to
// it; once the wait is over, the game's next drawing starts on a cleared back buffer.
TEST_F(Window, AWaitShowsTheLastFrameAndTheGameGoesOnFromAClearedOne) {
  for (const SDL_Point size : {SDL_Point{640, 480}, SDL_Point{800, 600}}) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    ResizeWindow(size);
    DrawBox(0, 0, 640, 480, GetColor(200, 0, 0), 1);
    RunFrames(1);
    ClearDrawScreen();
    EXPECT_EQ(WaitTimer(250), 0);
    EXPECT_EQ(WindowPixel(size.x / 2, size.y / 2), 0xC80000) << "the last frame is shown again";
    EXPECT_EQ(WindowPixel(20, 20), 0xC80000);

    DrawBox(0, 0, 10, 10, GetColor(0, 0, 255), 1);
    EXPECT_EQ(GetDrawScreenPixel(5, 5), 0x0000FF);
    EXPECT_EQ(GetDrawScreenPixel(320, 240), 0) << "what the wait showed is not under the new frame";
    RunFrames(1);
  }
}

// A listener whose backlog is full: the kernel drops further connection requests, so a
// connect to it waits for its timeout.
class FullListener {
 public:
  FullListener() {
    Socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(Socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(Socket, 0) != 0 ||
        getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    Port = ntohs(address.sin_port);
    for (int& client : Waiting) {
      client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~FullListener() {
    for (int client : Waiting) close(client);
    close(Socket);
  }
  int Port = -1;

 private:
  int Socket = -1;
  int Waiting[4] = {-1, -1, -1, -1};
};

TEST_F(Window, AConnectGivesUpWhenTheWindowIsClosed) {
  FullListener listener;
  ASSERT_GT(listener.Port, 0);
  SetConnectNetWorkTimeout(60000);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConnectNetWork(IPDATA{127, 0, 0, 1}, listener.Port), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(ProcessMessage(), -1);
  SetConnectNetWorkTimeout(3000);
}

}  // namespace
