// The scene in which one timed game is played: the iris opens, a four-second count-in,
// 180 seconds of clicking the peach, buying facilities from the shop and dropping them
// on the field, a two-second end pause, then the iris closes into the result scene.
//
// The match steps (block exchange, lost link, applying the opponent's block, the
// opponent panel, closing the link) sit at their places in the frame and do nothing
// while LinkState is LinkClosed, as in every score-attack game.
#pragma once

#include <cstdint>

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

  // Match step 1: sends this frame's block inside the match window and takes at most one
  // received block without waiting. Returns whether a block was taken into Received.
  bool ExchangeMatchBlocks();
  // Match step 2: a link lost inside the match window ends the game at once. Returns
  // whether it did.
  bool EndOnLostLink();
  // Match step 7: applies the block taken in this update.
  void ApplyReceivedBlock();
  // Closes the match link when the scene ends.
  void CloseMatchLink();
  bool InMatchWindow() const;

  void DrawNumber(int32_t value, int x, int y) const;
  void DrawClock() const;
  void DrawOpponentPanel() const;
  void DrawFieldIcons() const;

  PlayerField::OpponentValues Received{};
  // Score attack only: the game as it is played, kept for the result scene when it ends.
  ReplayRecorder Recorder;
  // The link stopped carrying blocks inside the match window.
  bool LinkDropped{};
  // The block of the opponent's last match frame has arrived: its count is final.
  bool OpponentFinished{};
};
