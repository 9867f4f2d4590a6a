// The scene in which one timed game is played: the iris opens, a four-second count-in,
// 180 seconds of clicking the peach, buying facilities from the shop and dropping them
// on the field, a two-second end pause, then the iris closes into the result scene.
//
// The match steps (block exchange, lost link, applying the opponent's block, the
// opponent panel, closing the link) sit at their places in the frame and do nothing
// while LinkState is LinkClosed, as in every score-attack game.
#pragma once

#include <cstdint>
#include <vector>

#include "game/MatchClock.h"
#include "game/PlayerField.h"
#include "scene/BaseScene.h"
#include "scene/GameSceneAssets.h"
#include "scene/GameSettings.h"
#include "scene/ReplayRecorder.h"
#include "ui/MenuContainer.h"
#include "ui/ShopScene.h"

class S_Game : public BaseScene, public ShopScene {
 public:
  static constexpr int32_t kCountInFrames = ::kCountInFrames;
  static constexpr int kMaskOpen = 62;
  // Received blocks taken in one update at most, however many wait: a second of an honest
  // opponent's blocks, so that a backlog goes in a few frames while a flooding peer cannot
  // hold up a frame.
  static constexpr size_t kMaxBlocksPerUpdate = 60;
  // How long a match waits after its end pause for the opponent's last block (15 s), when
  // the link lives and the opponent's game is behind.
  static constexpr int32_t kOpponentWaitFrames = 900;

  S_Game(ISceneChanger* changer, const GameSettings& settings);

  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;
  int GetX() const override { return 0; }
  int GetY() const override { return 0; }
  const PlayerField& ShopField() const override { return Field; }

  const char* ClassName() const override { return "S_Game"; }
  // PeachNum, FrameCount, MaskSize, BgmIndex, Spec (every field by name), Cells ([column]
  // [row] of 22 entries) and Menu (Scroll, ScrollRest, DragIndex and each slot's Enabled,
  // Cooldown and Price).
  void TraceFields(nlohmann::json& out) const override;

  // Frames since the iris finished opening, in whole seconds of play (negative during
  // the count-in, truncated toward zero).
  int32_t PlaySecond() const { return PlaySecondAt(FrameCount); }

  PlayerField Field;
  int32_t BgmIndex{};
  MenuContainer Menu;
  GameSceneAssets Assets;
  int32_t FrameCount{};
  int32_t TimeLimit{};
  int32_t MaskSize{};
  int32_t StartLinkState{};

 private:
  const GameSettings& Settings;  // the play time
  void PlayFrame(bool blockReceived);
  void HandlePeachClick();
  void HandleDrop();
  void BuyIntoCell(int column, int row, int id);
  void PlayMusicAndVoices();
  void RedrawMaskScreen();

  // Match step 1: sends this frame's block inside the match window and takes received
  // blocks without waiting (TakeReceivedBlocks). Returns whether any was taken into
  // Received.
  bool ExchangeMatchBlocks();
  // One block, as long as the opponent's blocks arrive as they are sent; a backlog (after
  // a stall on either side) is taken all but its latest block, up to kMaxBlocksPerUpdate,
  // so that the two games are back to an ordinary lag within frames.
  void TakeReceivedBlocks();
  // After the end pause of a match: the opponent's last block has not come, the link
  // still lives, and the wait has not run out.
  bool AwaitOpponentResult();
  // Match step 2: a link lost inside the match window ends the game at once. Returns
  // whether it did.
  bool EndOnLostLink();
  // Match step 7: applies the blocks taken in this update, in order.
  void ApplyReceivedBlocks();
  // Closes the match link when the scene ends.
  void CloseMatchLink();
  bool InMatchWindow() const;

  void DrawNumber(int32_t value, int x, int y) const;
  void DrawClock() const;
  void DrawOpponentPanel() const;
  void DrawFieldIcons() const;

  std::vector<PlayerField::OpponentValues> Received;
  // Blocks waiting when this update began to take them.
  int32_t Backlog{};
  // Score attack only: the game as it is played, kept for the result scene when it ends.
  ReplayRecorder Recorder;
  // The block of the opponent's last match frame has arrived: its count is final.
  bool OpponentFinished{};
  int32_t OpponentWaitFrames{};
  bool AwaitingOpponent{};
};
