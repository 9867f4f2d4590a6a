// Frame calls, randomness and dialogs of the headless platform.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/EventLog.h"
#include "platform/Graphics.h"
#include "platform/System.h"
#include "platform/sdl/Internal.h"
#include "tests/platform/HeadlessPlatformFixture.h"

namespace {

// Runs the headless platform's frame loop, flip, message box, debug output, random numbers and
// clock through their public calls and checks return codes, recorded events and pixels read back.
// Tests on the fixture start with the platform already up. The plain ones do without it, so the
// real-time test sets its own configuration and calls DxLib_Init and DxLib_End itself.
class System : public HeadlessPlatformFixture {};

TEST_F(System, WindowCloseEndsTheLoopFromThenOn) {
  EXPECT_EQ(ProcessMessage(), 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  EXPECT_EQ(ProcessMessage(), -1);
  // No second event is pushed, so this -1 comes from remembered state and not from the queue.
  EXPECT_EQ(ProcessMessage(), -1) << "a closed window stays closed";
}

TEST_F(System, RequestedQuitEndsTheLoop) {
  EXPECT_EQ(ProcessMessage(), 0);
  RequestQuit();
  EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(System, HeadlessFlipDoesNotWait) {
  const auto start = std::chrono::steady_clock::now();
  // At sixty frames a second 600 flips would take ten seconds, so the five-second bound tells
  // waiting from not waiting and still leaves room for a slow machine.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(ScreenFlip(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(System, FlipKeepsWhatWasDrawnAndTheTarget) {
  const int screen = MakeScreen(8, 8, 0);
  DrawBox(0, 0, 640, 480, GetColor(30, 60, 90), 1);
  SetDrawScreen(screen);
  ScreenFlip();
  DrawBox(0, 0, 8, 8, GetColor(255, 255, 255), 1);
  EXPECT_EQ(PixelAt(1, 1), (Rgb{255, 255, 255}));
  SetDrawScreen(DX_SCREEN_BACK);
  // PixelAt reads the current target, so going back to the back buffer shows the colour drawn
  // there before the flip.
  EXPECT_EQ(PixelAt(1, 1), (Rgb{30, 60, 90})) << "drawing after the flip went to the chosen surface";
}

TEST_F(System, MessageBoxIsRecordedAndAnsweredAtOnce) {
  // Empties the log first, so that the size check below counts this message box alone.
  TakeRecordedEvents();
  EXPECT_EQ(ShowErrorMessageBox("通信エラー - オルヴェサ", "切断されました。"), 0);
  const auto events = TakeRecordedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "message_box");
  EXPECT_EQ(events[0]["caption"], "通信エラー - オルヴェサ");
  EXPECT_EQ(events[0]["text"], "切断されました。");
}

TEST(DebugOutput, WrittenOnlyWhenAskedFor) {
  const struct {
    const char* Value;  // nullptr: unset
    bool Written;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases) {
    if (c.Value) {
      setenv(kDebugOutputVariable, c.Value, 1);
    } else {
      unsetenv(kDebugOutputVariable);
    }
    ::testing::internal::CaptureStderr();
    DebugOutput("Size:3");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, c.Written ? "Size:3\n" : "") << (c.Value ? c.Value : "unset");
  }
  // The environment belongs to the whole process, so the last case's value must not reach later
  // tests.
  unsetenv(kDebugOutputVariable);
}

TEST_F(System, EndThenInitAgainWorks) {
  ASSERT_EQ(DxLib_End(), 0);
  EXPECT_EQ(ProcessMessage(), -1) << "nothing runs after the end";
  EXPECT_EQ(DrawBox(0, 0, 1, 1, 0, 1), -1);
  ASSERT_EQ(DxLib_Init(), 0);
  DrawBox(0, 0, 640, 480, GetColor(1, 2, 3), 1);
  EXPECT_EQ(PixelAt(0, 0), (Rgb{1, 2, 3}));
}

TEST(Random, SeededSequencesRepeatAndCoverTheRangeInclusive) {
  SRand(42);
  std::vector<int> first;
  // The bound is inclusive, giving 37 values. An evenly random run of 200 draws would miss one of
  // them about one time in seven, so the coverage checks below rest on the fixed seed.
  for (int i = 0; i < 200; ++i) first.push_back(GetRand(36));
  SRand(42);
  std::vector<int> again;
  for (int i = 0; i < 200; ++i) again.push_back(GetRand(36));
  EXPECT_EQ(first, again);
  const std::set<int> seen(first.begin(), first.end());
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 36);
  EXPECT_EQ(seen.size(), 37u);
  EXPECT_EQ(GetRand(0), 0);
  EXPECT_EQ(GetRand(-5), 0);
}

TEST(Clock, NowCountFollowsWaitTimer) {
  const int before = GetNowCount();
  WaitTimer(30);
  EXPECT_GE(GetNowCount() - before, 30);
}

TEST(RealtimeHeadless, FlipHoldsSixtyFramesASecond) {
  PlatformConfig config;
  config.Headless = true;
  config.Realtime = true;
  SetPlatformConfig(config);
  ASSERT_EQ(DxLib_Init(), 0);
  // An untimed flip comes first, so the measured thirty start from a frame boundary.
  ScreenFlip();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) ScreenFlip();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  DxLib_End();
  // Thirty frames at sixty a second are 500 ms; 10 ms is allowed for timing error. There is no
  // upper bound, as a busy machine may run slower.
  EXPECT_GE(elapsed, std::chrono::milliseconds(490)) << "30 frames take at least half a second";
}

}  // namespace
