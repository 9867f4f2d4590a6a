// Plays one whole score-attack game in the real headless binary from a script and checks
// the per-frame trace against counts computed here from the script alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOpening = 31;          // updates before the count-in starts
constexpr int kCountIn = 240;
constexpr int kPlayEnd = 240 + 10800;  // FrameCount once play is over
constexpr int kSceneUpdates = kOpening + 11160 + 31;

// The update in which S_Game sees FrameCount f before advancing it (the scene starts in
// frame 0 of the run when it is the start scene).
int FrameOfCount(int f) { return kOpening + f; }


class HeadlessGame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }

  std::vector<nlohmann::json> Run(const std::string& script, int frames) {
    const fs::path scriptFile = folder / "game.script";
    const fs::path traceFile = folder / "trace.jsonl";
    std::ofstream(scriptFile) << script;
    const std::string output = (folder / "out.txt").string();
    ChildProcess game;
    EXPECT_TRUE(game.Start({ORVESSA_BINARY, "--headless", "--seed", "5", "--start-scene", "game", "--frames",
                            std::to_string(frames), "--script", scriptFile.string(), "--trace", traceFile.string()},
                           OutputToFiles(output, output)));
    EXPECT_EQ(game.Wait().ExitCode(), 0) << output;
    std::vector<nlohmann::json> trace;
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);) trace.push_back(nlohmann::json::parse(line));
    return trace;
  }

  ScratchFolder scratch{"e2e"};
  fs::path folder{scratch.path()};
};

TEST_F(HeadlessGame, ScriptedScoreAttackEndsWithTheIndependentlyComputedCount) {
  std::string script = "0 move 80 240\n";
  std::vector<int> clicks;  // frames in which a press starts over the peach
  // Count-in clicks: pressed and released, and not paid.
  for (int f = 20; f < kCountIn - 5; f += 37) clicks.push_back(FrameOfCount(f));
  const int firstPaid = static_cast<int>(clicks.size());
  for (int i = 0; i < 12; ++i) clicks.push_back(FrameOfCount(kCountIn + 3 * i));
  // Held for a while: pays once.
  const int heldFrom = FrameOfCount(kCountIn + 100);
  for (int frame : clicks) {
    script += "S_Game+" + std::to_string(frame) + " down\nS_Game+" + std::to_string(frame + 1) + " up\n";
  }
  script += "S_Game+" + std::to_string(heldFrom) + " down\nS_Game+" + std::to_string(heldFrom + 30) + " up\n";
  const int paidClicks = static_cast<int>(clicks.size()) - firstPaid + 1;

  // Drag the PeachTree slot (screen x 205, y 380 on the first page) onto cell (0, 0).
  const int dragFrom = FrameOfCount(kCountIn + 200);
  const int dropFrame = dragFrom + 3;
  script += "S_Game+" + std::to_string(dragFrom) + " move 230 400\n";
  script += "S_Game+" + std::to_string(dragFrom) + " down\n";
  script += "S_Game+" + std::to_string(dragFrom + 1) + " move 250 150\n";
  script += "S_Game+" + std::to_string(dropFrame) + " up\n";
  script += "S_Game+" + std::to_string(dropFrame + 1) + " move 600 20\n";

  const std::vector<nlohmann::json> trace = Run(script, kSceneUpdates + 2);
  ASSERT_EQ(trace.size(), static_cast<size_t>(kSceneUpdates + 2));

  // The count the script must give: one peach per paid click, the tree's price, and one
  // peach on every tenth FrameCount from the frame after the drop to the end of play.
  const int dropCount = dropFrame - kOpening;
  const int perTime = kPlayEnd / 10 - dropCount / 10;
  const int expected = paidClicks * 1 - 10 + perTime;

  for (const nlohmann::json& frame : trace) {
    if (frame["scene"] != "S_Game") continue;
    const nlohmann::json& fields = frame["fields"];
    const int count = fields["FrameCount"];
    if (count <= kCountIn) {
      ASSERT_EQ(fields["PeachNum"], 0) << "frame " << frame["frame"];
    }
  }

  const nlohmann::json& beforeDrop = trace[dropFrame - 1]["fields"];
  EXPECT_EQ(beforeDrop["PeachNum"], paidClicks);
  EXPECT_EQ(beforeDrop["Menu"]["DragIndex"], 1);
  EXPECT_EQ(beforeDrop["Spec"]["PPS"], 0);
  EXPECT_EQ(beforeDrop["Menu"]["Items"][0]["Enabled"], true);

  const nlohmann::json& afterDrop = trace[dropFrame]["fields"];
  EXPECT_EQ(afterDrop["Spec"]["PPS"], 1);
  EXPECT_EQ(afterDrop["PeachNum"], paidClicks - 10 + ((dropCount + 1) % 10 == 0 ? 1 : 0));
  nlohmann::json standing = nlohmann::json::array();
  for (int entry = 0; entry < 22; ++entry) standing.push_back(entry == 2 ? 1 : 0);
  EXPECT_EQ(afterDrop["Cells"][0][0], standing) << "entry id + 2 marks the PeachTree";
  EXPECT_EQ(afterDrop["Cells"][1][0], std::vector<int>(22, 0));
  EXPECT_EQ(afterDrop["Menu"]["DragIndex"], -1);
  EXPECT_EQ(afterDrop["Spec"]["EffectTimer"].size(), 20u);
  EXPECT_EQ(afterDrop["Menu"]["Items"].size(), 20u);
  EXPECT_EQ(afterDrop["Menu"]["Items"][19]["Price"], 800);

  const nlohmann::json& lastOfGame = trace[kSceneUpdates - 1];
  EXPECT_EQ(lastOfGame["scene"], "S_Game");
  EXPECT_EQ(lastOfGame["fields"]["MaskSize"], 0);
  EXPECT_EQ(lastOfGame["ResultPeachNum"][0], expected);
  EXPECT_EQ(lastOfGame["ResultPeachNum"][1], -1);
  EXPECT_EQ(trace[kSceneUpdates]["scene"], "S_Result");
  EXPECT_EQ(trace[kSceneUpdates - 2]["ResultPeachNum"][0], -1) << "set only when the iris has closed";
}

// Taps whose press and release both come between two frames (a touchpad's tap, an
// automated click) count as clicks: down for one frame, up in the next.
TEST_F(HeadlessGame, ATapBetweenTwoFramesIsOneClick) {
  std::string script = "0 move 80 240\n";
  const auto at = [](int count) { return "S_Game+" + std::to_string(FrameOfCount(count)); };
  const int taps[] = {kCountIn + 10, kCountIn + 20, kCountIn + 30};
  for (int count : taps) script += at(count) + " down\n" + at(count) + " up\n";
  // Two taps in successive frames: the second shows once the first's release has shown.
  for (int count : {kCountIn + 40, kCountIn + 41}) script += at(count) + " down\n" + at(count) + " up\n";
  // A press held over many frames still pays once.
  script += at(kCountIn + 60) + " down\n" + at(kCountIn + 90) + " up\n";
  const int end = FrameOfCount(kCountIn + 100);

  const std::vector<nlohmann::json> trace = Run(script, end + 1);
  ASSERT_EQ(trace.size(), static_cast<size_t>(end + 1));
  const auto leftCounter = [&](int count) { return trace[FrameOfCount(count)]["Mouse"][2].get<int>(); };
  for (int count : taps) {
    EXPECT_EQ(leftCounter(count), 1) << "tap at FrameCount " << count;
    EXPECT_EQ(leftCounter(count + 1), 0) << "release after the tap at FrameCount " << count;
  }
  const std::vector<int> backToBack = {leftCounter(kCountIn + 40), leftCounter(kCountIn + 41),
                                       leftCounter(kCountIn + 42), leftCounter(kCountIn + 43)};
  EXPECT_EQ(backToBack, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(leftCounter(kCountIn + 89), 30);
  EXPECT_EQ(trace[end]["fields"]["PeachNum"], 3 + 2 + 1);
}

// Drags one after another, each next press soon after the drop: six frames after it, and
// in a slow frame that brings the drop, the move back to the shop and the next press all
// at once. Every drop buys, and every press on the enabled slot starts the next drag.
TEST_F(HeadlessGame, BackToBackDragsEachBuy) {
  const auto at = [](int count) { return "S_Game+" + std::to_string(FrameOfCount(count)); };
  std::string script = "0 move 80 240\n";
  // Peaches first: 120 clicks, enough for eight 桃の木 of 10 peaches each.
  for (int i = 0; i < 120; ++i) script += at(kCountIn + 2 * i) + " down\n" + at(kCountIn + 2 * i + 1) + " up\n";
  const char* const slot = " move 237 412\n";  // 桃の木, the first slot
  const std::vector<std::pair<int, int>> cells = {{250, 150}, {350, 150}, {450, 150}, {550, 150},
                                                  {250, 250}, {350, 250}, {450, 250}, {550, 250}};
  std::vector<int> drops;
  int press = kCountIn + 260;
  for (size_t k = 0; k < cells.size(); ++k) {
    // Odd drags start in their drop's frame: its "up", then the move and the next "down".
    if (k % 2 == 1) press = drops.back();
    script += at(press) + slot + at(press) + " down\n";
    script += at(press + 3) + " move " + std::to_string(cells[k].first) + " " + std::to_string(cells[k].second) +
              "\n" + at(press + 6) + " up\n";
    drops.push_back(press + 6);
    press = drops.back() + 6;
  }
  const int end = drops.back() + 20;
  const std::vector<nlohmann::json> trace = Run(script, FrameOfCount(end));
  ASSERT_GE(trace.size(), static_cast<size_t>(FrameOfCount(end)));
  int bought = 0;
  for (int drop : drops) {
    const nlohmann::json& before = trace[FrameOfCount(drop) - 1]["fields"];
    const nlohmann::json& after = trace[FrameOfCount(drop)]["fields"];
    EXPECT_GE(before["Menu"]["DragIndex"], 1) << "a drag runs before the drop at FrameCount " << drop;
    const int paid = before["PeachNum"].get<int>() - after["PeachNum"].get<int>();
    EXPECT_GE(paid, 5) << "the drop at FrameCount " << drop << " bought";
    bought += paid >= 5;
  }
  EXPECT_EQ(bought, static_cast<int>(cells.size()));
  int standing = 0;
  for (const auto& column : trace.back()["fields"]["Cells"]) {
    for (const auto& cell : column) standing += cell[2].get<int>();
  }
  EXPECT_EQ(standing, static_cast<int>(cells.size())) << "a 桃の木 in every cell";
}

}  // namespace
