// The title scene through the real headless binary: state machine, dimming, the easing
// and spin of the mode buttons, their clicks and the iris into the game.
#include <gtest/gtest.h>

#include <string>

#include "testkit/HeadlessRun.h"

namespace {

const int kRestX[3] = {128, 256, 384};
const int kRestY[3] = {100, 200, 300};
const int kHiddenX[3] = {640, 1140, 1640};

std::string Click(long frame, int x, int y) {
  return std::to_string(frame) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" +
         std::to_string(frame) + " down\n" + std::to_string(frame + 1) + " up\n";
}

// The centre of mode button i once it has come to rest.
std::string ClickRestingButton(long frame, int i) {
  return Click(frame, kRestX[i] + 64, kRestY[i] + 64);
}

const nlohmann::json& Button(const HeadlessRun& run, long frame, int i) {
  return run.Fields(frame)["ModeButtons"][i];
}

TEST(TitleScene, WaitsThenOpensTheMenuAndEasesTheButtonsIn) {
  const HeadlessRun run = RunHeadless(ORVESSA_BIN, Click(10, 5, 5), 120);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  ASSERT_EQ(run.Frames.size(), 120u);

  for (long f = 0; f < 10; ++f) {
    EXPECT_EQ(run.Fields(f)["TitleState"], 0) << f;
    EXPECT_EQ(run.Fields(f)["Brightness"], 255) << f;
    EXPECT_EQ(run.Fields(f)["MaskSize"], 60) << f;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Button(run, f, i)["X"], kHiddenX[i]);
      EXPECT_EQ(Button(run, f, i)["Enabled"], false);
    }
  }
  // The opening click only opens the menu; the slide starts with the next frame.
  EXPECT_EQ(run.Fields(10)["TitleState"], 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Button(run, 10, i)["X"], kHiddenX[i]);
    EXPECT_EQ(Button(run, 10, i)["Y"], kRestY[i]);
    EXPECT_EQ(Button(run, 10, i)["Enabled"], true);
  }

  // Dimming: 4 per frame from 255 down to 127, where it stays.
  for (long f = 11; f < 120; ++f) {
    const int expected = f - 10 <= 32 ? 255 - 4 * static_cast<int>(f - 10) : 127;
    EXPECT_EQ(run.Fields(f)["Brightness"], expected) << f;
  }

  // Each frame a button covers a fifth of the remaining way (at least a pixel) and spins
  // by the remaining distance in hundredths of a radian, until it rests unturned.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (long f = 11; f < 120; ++f) {
      const int before = Button(run, f - 1, i)["X"];
      const int distance = before - kRestX[i];
      const int after = Button(run, f, i)["X"];
      const double angle = Button(run, f, i)["Angle"];
      if (distance > 0) {
        EXPECT_EQ(after, before - std::max(distance / 5, 1)) << f;
        EXPECT_NEAR(angle, distance / 100.0, 1e-4) << f;
      } else {
        EXPECT_EQ(after, before) << f;
        EXPECT_EQ(angle, 0.0) << f;
      }
    }
    EXPECT_EQ(Button(run, 119, i)["X"], kRestX[i]);
    EXPECT_EQ(Button(run, 119, i)["Angle"], 0.0);
  }
  EXPECT_EQ(run.Fields(119)["TitleState"], 1);
}

TEST(TitleScene, OpeningClickAndAHeldButtonNeverClickAModeButton) {
  // Pressed where "スコアアタック" comes to rest and held while it arrives under the cursor.
  const std::string script = "5 move 192 164\n5 down\n100 up\n";
  const HeadlessRun run = RunHeadless(ORVESSA_BIN, script, 110);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  ASSERT_EQ(Button(run, 60, 0)["X"], kRestX[0]);
  for (long f = 5; f < 110; ++f) EXPECT_EQ(run.Fields(f)["TitleState"], 1) << f;
  EXPECT_TRUE(run.Events("scene_change").empty());
}

TEST(TitleScene, ScoreAttackClosesTheIrisThenStartsTheGame) {
  // A later click on "もどる" during the iris must do nothing.
  const std::string script = Click(5, 5, 5) + ClickRestingButton(80, 0) + ClickRestingButton(90, 2);
  const HeadlessRun run = RunHeadless(ORVESSA_BIN, script, 130);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  EXPECT_EQ(run.Fields(79)["TitleState"], 1);
  EXPECT_EQ(run.Fields(80)["TitleState"], 2);
  EXPECT_EQ(run.Fields(80)["MaskSize"], 60);
  for (long f = 81; f <= 110; ++f) {
    EXPECT_EQ(run.Frames[f]["scene"], "S_Start") << f;
    EXPECT_EQ(run.Fields(f)["TitleState"], 2) << f;
    EXPECT_EQ(run.Fields(f)["MaskSize"], 60 - 2 * (f - 80)) << f;
  }
  const auto changes = run.Events("scene_change");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["frame"], 111);
  EXPECT_EQ(changes[0]["from"], "S_Start");
  EXPECT_EQ(changes[0]["to"], "S_Game");
}

TEST(TitleScene, AButtonCanBeClickedWhileItSlides) {
  const std::string open = Click(5, 5, 5);
  const HeadlessRun sliding = RunHeadless(ORVESSA_BIN, open, 9);
  ASSERT_EQ(sliding.ExitCode, 0) << sliding.Stderr;
  const int x = Button(sliding, 8, 0)["X"];
  ASSERT_GT(x, kRestX[0]);
  ASSERT_NE(Button(sliding, 8, 0)["Angle"], 0.0);

  const HeadlessRun run = RunHeadless(ORVESSA_BIN, open + Click(8, x + 2, kRestY[0] + 2), 12);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(Button(run, 8, 0)["X"], x);
  EXPECT_EQ(run.Fields(7)["TitleState"], 1);
  EXPECT_EQ(run.Fields(8)["TitleState"], 2);

  // One pixel to the left of the button's current edge misses.
  const HeadlessRun miss = RunHeadless(ORVESSA_BIN, open + Click(8, x - 1, kRestY[0] + 2), 12);
  EXPECT_EQ(miss.Fields(11)["TitleState"], 1);
}

TEST(TitleScene, BackHidesTheButtonsAndTheyReturnFromTheRight) {
  const std::string script = Click(5, 5, 5) + ClickRestingButton(80, 2) + Click(100, 5, 5);
  const HeadlessRun run = RunHeadless(ORVESSA_BIN, script, 110);
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;

  EXPECT_EQ(run.Fields(80)["TitleState"], 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Button(run, 80, i)["X"], kHiddenX[i]);
    EXPECT_EQ(Button(run, 80, i)["Enabled"], false);
  }
  // Brightening back up, 4 per frame.
  EXPECT_EQ(run.Fields(81)["Brightness"], 131);
  EXPECT_EQ(run.Fields(100)["TitleState"], 1);
  EXPECT_EQ(Button(run, 101, 0)["X"], 538);
  EXPECT_NEAR(Button(run, 101, 0)["Angle"].get<double>(), 5.12, 1e-4);
  EXPECT_TRUE(run.Events("scene_change").empty());
}

TEST(TitleScene, MatchLeadsToTheLobbyOnlyInTheOnlineBuild) {
  const std::string script = Click(5, 5, 5) + ClickRestingButton(80, 1);

  const HeadlessRun online = RunHeadless(ORVESSA_BIN, script, 90);
  ASSERT_EQ(online.ExitCode, 0) << online.Stderr;
  const auto changes = online.Events("scene_change");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["frame"], 81);
  EXPECT_EQ(changes[0]["to"], "S_ConnectEntry");

  const HeadlessRun offline = RunHeadless(ORVESSA_OFFLINE_BIN, script, 120);
  ASSERT_EQ(offline.ExitCode, 0) << offline.Stderr;
  EXPECT_TRUE(offline.Events("scene_change").empty());
  for (long f = 80; f < 120; ++f) EXPECT_EQ(offline.Fields(f)["TitleState"], 1) << f;
  EXPECT_EQ(Button(offline, 119, 1)["Enabled"], true);

  // Asked for at start-up, the lobby of a build without one is the title.
  const HeadlessRun noLobby = RunHeadless(ORVESSA_OFFLINE_BIN, "", 3, {"--start-scene", "lobby"});
  ASSERT_EQ(noLobby.ExitCode, 0) << noLobby.Stderr;
  ASSERT_EQ(noLobby.Frames.size(), 3u);
  for (const auto& frame : noLobby.Frames) EXPECT_EQ(frame["scene"], "S_Start");
  EXPECT_TRUE(noLobby.Events("scene_change").empty());
}

}  // namespace
