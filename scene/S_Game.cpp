/*
 * Runs one timed game update by update: link traffic first, then the opening iris, play, the end
 * pause, a possible wait for the opponent, and the closing iris that leads to the result scene.
 * FrameCount drives the phases and the clock, and stands still while the iris opens and while the
 * opponent is awaited. StartLinkState, taken once in Initialize, tells a match from a score
 * attack, whereas LinkState tells whether the link is up now. Blocks taken at the start of an
 * update reach the field only through that same update's play frame. The outcome leaves through
 * ResultPeachNum and ResultLinkLost.
 */
#include "scene/S_Game.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "game/FacilityId.h"
#include "game/FacilityList.h"
#include "game/PlayerFieldTrace.h"
#include "input/Input.h"
#include "net/link/LinkState.h"
#include "net/link/LinkLayer.h"
#include "net/match/MatchBlock.h"
#include "platform/Graphics.h"
#include "platform/Sound.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "scene/FinishedReplay.h"
#include "scene/Iris.h"
#include "scene/ResultLinkLost.h"
#include "scene/ResultPeachNum.h"
#include "ui/DigitRow.h"

namespace {

constexpr int32_t kEndPauseSeconds = 2;

// The iris runs from 0 to 62 in steps of 2, so opening takes 31 updates, and closing as many.
constexpr int kMaskStep = 2;
constexpr int kCellLeft = 200;
constexpr int kCellTop = 100;
constexpr int kCellSize = 100;
constexpr int kPeachStripWidth = 160;
constexpr int kCooldownFrames = 300;
constexpr int kStartVolume = 150;
constexpr int kDragDropVolume = 200;
constexpr int kVoiceVolume = 110;
// Indexed by BgmIndex, so it needs one entry for each track that Initialize can draw.
constexpr int kBgmVolume[3] = {150, 130, 60};
constexpr int kCounterPlaces = 8;
constexpr int kCounterDigitWidth = 15;
constexpr int kCounterDigitHeight = 24;

unsigned int Red() { return GetColor(255, 0, 0); }

FacilityBase* Facility(int id) { return FacilityList::Instance()->CreateFacilityFromId(id); }

}  // namespace

S_Game::S_Game(ISceneChanger* changer, const GameSettings& settings)
    : BaseScene(changer), Settings(settings) {}

void S_Game::Initialize() {
  // Kept for the whole scene, because LinkState may turn to LinkClosed in mid-game and a match
  // must still be treated as a match then.
  StartLinkState = LinkState;
  Field.Clear();
  FrameCount = 0;
  TimeLimit = Settings.TimeLimit;
  MaskSize = 0;
  ForgetFinishedReplay();
  if (StartLinkState == LinkClosed) Recorder.Begin(TimeLimit);
  // GetRand includes its upper bound, so this gives 0, 1 or 2.
  BgmIndex = GetRand(2);
  Received.clear();
  Backlog = 0;
  OpponentWaitFrames = 0;
  AwaitingOpponent = false;
  // The result scene takes -1 in the opponent's place as the sign of a score attack. A match
  // starts from 0, so it still counts as a match if no block ever arrives.
  const int32_t startResult = StartLinkState == LinkClosed ? -1 : 0;
  ResultPeachNum[0] = startResult;
  ResultPeachNum[1] = startResult;
  ResultLinkLost = false;
  OpponentFinished = false;

  Menu.AreaX = 160;
  Menu.AreaY = 360;
  Menu.AreaW = 480;
  Menu.AreaH = 160;
  Menu.Initialize(this);

  Assets.Load();
}

void S_Game::Finalize() {
  CloseMatchLink();
  Assets.Release();
  Menu.Finalize();
}

void S_Game::Update() {
  // Runs ahead of every phase, so the updates of the opening iris are captured as well.
  if (StartLinkState == LinkClosed) Recorder.Capture();
  // Must come before PlayFrame, which resets the send fields that this call puts into the block.
  const bool blockReceived = ExchangeMatchBlocks();
  if (EndOnLostLink()) return;

  if (FrameCount == 0 && MaskSize <= 60) {
    MaskSize += kMaskStep;
    RedrawMaskScreen();
    return;
  }
  // True in just one update after the iris has opened, as the play frame below moves FrameCount on
  // to 1.
  if (FrameCount == 0) {
    PlaySoundMem(Assets.StartSound, DX_PLAYTYPE_BACK);
    ChangeVolumeSoundMem(kStartVolume, Assets.StartSound);
  }

  AwaitingOpponent = false;
  if (PlaySecond() < TimeLimit) {
    PlayFrame(blockReceived);
  } else if (PlaySecond() < TimeLimit + kEndPauseSeconds) {
    // Only the count advances here: no income, clicks, drops or received blocks change the field
    // during the pause.
    ++FrameCount;
  } else if (AwaitOpponentResult()) {
    // The clock stands at the end of the pause; the link stays open and is read.
    AwaitingOpponent = true;
    // FrameCount is left alone, so PlaySecond stays at the end of the pause and this branch is
    // reached again until the wait ends.
    ++OpponentWaitFrames;
  } else {
    MaskSize -= kMaskStep;
    if (MaskSize <= 0) {
      ResultPeachNum[0] = Field.PeachNum;
      // The result scene sends a replay only if its claimed score equals ResultPeachNum[0], so
      // both are given the same count here.
      if (StartLinkState == LinkClosed) KeepFinishedReplay(Recorder.Finish(Field.PeachNum));
      // Without the opponent's final count the link was lost, in play or while waiting,
      // or the wait ran out: either way its count is only the last one received.
      ResultLinkLost = StartLinkState != LinkClosed && !OpponentFinished;
      SceneChanger->ChangeScene(eScene_Result);
    }
    StopSoundMem(Assets.BgmSound[BgmIndex]);
    RedrawMaskScreen();
    ++FrameCount;
  }
}

void S_Game::PlayFrame(bool blockReceived) {
  // Clears what the last frame left to send before this frame's blocks, clicks and drops can set
  // new values, which the next update then sends.
  Field.Spec.ResetValForNetwork();
  if (blockReceived) ApplyReceivedBlocks();
  Field.RunEffectSweep();
  HandlePeachClick();
  // DragIndex is the shop slot plus one, so 1 is the first slot and anything below 1 means no
  // drag. The final 0 keeps the sound from being rewound on every frame of the drag.
  if (Menu.DragIndex >= 1) {
    PlaySoundMem(Assets.DragSound, DX_PLAYTYPE_BACK, 0);
    ChangeVolumeSoundMem(kDragDropVolume, Assets.DragSound);
  }
  HandleDrop();
  // Has to follow HandleDrop, which needs the index in the very frame of the release. A release
  // outside the field ends the drag here without a purchase.
  if (!getMouseLeftPress()) Menu.DragIndex = -1;
  Menu.Update();
  Field.Spec.Update();
  ++FrameCount;
  // Tested after the increment, so the first payment falls on frame 10 and then six come per 60
  // frames.
  if (FrameCount % 10 == 0) Field.PayIncome();
  PlayMusicAndVoices();
}

void S_Game::HandlePeachClick() {
  // The whole left strip of the window takes clicks, not just the peach picture. Clicks during the
  // count-in or while VirusTimer runs harvest nothing.
  if (checkMouseSquare(0, 0, kPeachStripWidth, 480) && Field.Spec.VirusTimer == 0 &&
      getMouseLeftPressOnce() && FrameCount >= kCountInFrames) {
    Field.HarvestClick();
    PlaySoundMem(Assets.ClickSound, DX_PLAYTYPE_BACK);
  }
}

void S_Game::HandleDrop() {
  for (int row = 0; row < PlayerField::kRows; ++row) {
    for (int column = 0; column < PlayerField::kColumns; ++column) {
      const int left = kCellLeft + kCellSize * column;
      const int top = kCellTop + kCellSize * row;
      // Passes only for the cell under the pointer with the button up, which is how a drop is
      // recognised: the drag index is still set although the button is no longer held.
      if (!checkMouseSquare2(left, top, kCellSize, kCellSize) || getMouseLeftPress()) continue;
      if (Menu.DragIndex >= 1 && Menu.DragIndex <= MenuContainer::kSlotCount) {
        BuyIntoCell(column, row, Menu.DragIndex - 1);
      }
      Menu.DragIndex = -1;
    }
  }
}

void S_Game::BuyIntoCell(int column, int row, int id) {
  Field.BuyIntoCell(column, row, id);
  PlaySoundMem(Assets.DropSound, DX_PLAYTYPE_BACK, 0);
  ChangeVolumeSoundMem(kDragDropVolume, Assets.DropSound);
  // Facilities from kFirstCooldownId upwards block their shop slot's counter at 300 frames, five
  // seconds of play.
  if (id >= kFirstCooldownId) Menu.Items[id].Cooldown = kCooldownFrames;
}

void S_Game::PlayMusicAndVoices() {
  PlaySoundMem(Assets.BgmSound[BgmIndex], DX_PLAYTYPE_LOOP, 0);
  ChangeVolumeSoundMem(kBgmVolume[BgmIndex], Assets.BgmSound[BgmIndex]);

  // Compared by equality below, which works because FrameCount grows by exactly one per play
  // frame, so each voice starts once. With a limit of 180, Count10Sound starts at seconds 170 to
  // 174, Count5Sound at 175 to 179 and MinuteSound at 120.
  const int32_t played = FrameCount - kCountInFrames;
  for (int j = 1; j <= 5; ++j) {
    if (played == 60 * (TimeLimit - j - 5)) {
      PlaySoundMem(Assets.Count10Sound, DX_PLAYTYPE_BACK, 0);
      ChangeVolumeSoundMem(kVoiceVolume, Assets.Count10Sound);
    }
    if (played == 60 * (TimeLimit - j)) {
      PlaySoundMem(Assets.Count5Sound, DX_PLAYTYPE_BACK, 0);
      ChangeVolumeSoundMem(kVoiceVolume, Assets.Count5Sound);
    }
  }
  if (played == 60 * (TimeLimit - 60)) {
    PlaySoundMem(Assets.MinuteSound, DX_PLAYTYPE_BACK, 0);
    ChangeVolumeSoundMem(kVoiceVolume, Assets.MinuteSound);
  }
}

void S_Game::RedrawMaskScreen() { ComposeIris(Assets.MaskScreen, Assets.MaskGraph, MaskSize); }

bool S_Game::InMatchWindow() const { return ::InMatchWindow(FrameCount, TimeLimit); }

// Sending is bound to the match window but taking is not, so the opponent's last block can still
// arrive during the end pause and the wait.
bool S_Game::ExchangeMatchBlocks() {
  Received.clear();
  Backlog = 0;
  if (LinkState == LinkClosed) return false;
  if (InMatchWindow()) {
    // The send fields still hold what the last play frame set; they are reset later in
    // this update, so each value travels in exactly one block.
    MatchBlock block;
    block.FrameCount = FrameCount;
    block.StolenPeach = Field.Spec.SendStolenPeach;
    block.TakenId = Field.Spec.SendTakenId;
    block.PeachNum = Field.PeachNum;
    block.AttackId = Field.Spec.SendAttackId;
    SendBlock(block);
  }
  // Read again because the link may have closed since the check above.
  if (LinkState == LinkClosed) return false;
  TakeReceivedBlocks();
  return !Received.empty();
}

void S_Game::TakeReceivedBlocks() {
  // WaitingBlocks gives -1 for a lost link, which must not show up as a negative backlog.
  Backlog = std::max(0, WaitingBlocks());
  MatchBlock block;
  // With five blocks waiting and none arriving meanwhile, four are taken and the fifth is left for
  // the next update; with one or two waiting, one is taken.
  while (Received.size() < kMaxBlocksPerUpdate && PollBlock(block) == 0) {
    // Updated even when the block is not applied to the field, so the opponent's count stays
    // current after play has ended.
    ResultPeachNum[1] = block.PeachNum;
    // The block of the opponent's last match frame carries its final count.
    if (block.FrameCount >= LastMatchFrame(TimeLimit)) OpponentFinished = true;
    Received.push_back(PlayerField::OpponentValues{block.PeachNum, block.AttackId, block.StolenPeach, block.TakenId});
    // Two blocks that arrived together still go in two frames: only what waits beyond
    // the next frame's block is a backlog.
    if (WaitingBlocks() <= 1) break;
  }
}

bool S_Game::AwaitOpponentResult() {
  // The wait counter grows by one per waiting update, so this gives up after kOpponentWaitFrames
  // of them.
  if (StartLinkState == LinkClosed || OpponentFinished || OpponentWaitFrames >= kOpponentWaitFrames) return false;
  // A lost link brings no more blocks: the last count received stands.
  return WaitingBlocks() != -1;
}

bool S_Game::EndOnLostLink() {
  // A link lost after the window does not cut the game short; the end pause and closing iris run
  // as usual.
  if (!InMatchWindow() || StartLinkState == LinkClosed || LinkState != LinkClosed) return false;
  ShowErrorMessageBox("通信エラー - オルヴェサ",
                      "申し訳ございません。通信がタイムアウトしたか、切断されました。リザルト画面に移動します。");
  SceneChanger->ChangeScene(eScene_Result);
  ResultPeachNum[0] = Field.PeachNum;
  // ResultPeachNum[1] keeps the last count received, and the flag marks it as not final.
  ResultLinkLost = !OpponentFinished;
  StopSoundMem(Assets.BgmSound[BgmIndex]);
  return true;
}

void S_Game::ApplyReceivedBlocks() {
  if (LinkState == LinkClosed) return;
  for (const PlayerField::OpponentValues& values : Received) Field.ApplyOpponentValues(values);
}

void S_Game::CloseMatchLink() {
  // Finalize comes here after a lost link too, when there is nothing left to close.
  if (LinkState != LinkClosed) CloseLink();
}

void S_Game::Draw() {
  BaseScene::Draw();
  DrawGraph(0, 0, Assets.BackGraph, 1);
  DrawGraph(200, 100, Assets.GrassGraph, 1);
  DrawGraph(16, 176, Assets.PeachGraph, 1);
  if (Field.Spec.VirusTimer > 0) DrawExtendGraph(16, 176, 144, 304, Assets.VirusGraph, 1);
  DrawExtendGraph(50, 60, 155, 100, Assets.LabelGraph[2], 1);
  DrawExtendGraph(550, 3, 640, 40, Assets.LabelGraph[1], 1);
  DrawExtendGraph(550, 45, 640, 80, Assets.LabelGraph[0], 1);
  DrawString(370, 35, "TIME", Red(), 0);
  DrawClock();
  DrawNumber(Field.PeachNum, 20, 30);
  DrawNumber(Field.Spec.PPS, 420, 13);
  DrawNumber(Field.Spec.PPC, 420, 55);
  // Follows the live link, so the panel disappears once the link closes, even in a match.
  if (LinkState != LinkClosed) DrawOpponentPanel();
  Menu.Draw();
  DrawFieldIcons();
  if (FrameCount - kCountInFrames >= 60 * TimeLimit) DrawString(200, 200, "しゅーりょー", Red(), 0);
  if (AwaitingOpponent) {
    DrawString(200, 240, "相手の結果を待っています...", GetColor(235, 40, 45), GetColor(255, 255, 255));
  }

  // Comes last so that the iris covers everything drawn before it.
  ApplyIris(Assets.MaskScreen);
}

void S_Game::DrawNumber(int32_t value, int x, int y) const {
  const DigitRow row = LayoutDigits(value, x, kCounterPlaces, kCounterDigitWidth);
  DrawDigitRow(row, y, kCounterDigitHeight, Assets.DigitGraph);
}

void S_Game::DrawClock() const {
  if (FrameCount >= 0 && FrameCount < 300) {
    // One line lower than the running clock, as the count-in shows it.
    DrawFormatString(370, 55, Red(), "\n%d:00", TimeLimit / 60);
    return;
  }
  // With a limit of 180, frame 300 gives 180 and shows 3:00, and frame 360 gives 179 and shows
  // 2:59. Division truncates toward zero, so 0:00 stays for almost a second past the end before
  // rest turns negative and nothing is drawn.
  const int32_t seconds = (60 * (TimeLimit + 5) - FrameCount) / 60;
  const int32_t minutes = seconds / 60;
  const int32_t rest = seconds % 60;
  if (rest < 0) return;
  DrawFormatString(370, 55, Red(), rest <= 9 ? "%d:0%d" : "%d:%d", minutes, rest);
}

void S_Game::DrawOpponentPanel() const {
  DrawExtendGraph(165, 0, 365, 100, Assets.BoardGraph, 1);
  DrawNumber(ResultPeachNum[1], 180, 20);
  DrawExtendGraph(300, 22, 360, 42, Assets.LabelGraph[2], 1);
  DrawExtendGraph(165, 0, 197, 32, Assets.AttackGraph, 1);
  int x = 180;
  for (int id = 0; id < kFacilityKindCount; ++id) {
    const int32_t timer = Field.Spec.EffectTimer[id];
    if (timer <= 0) continue;
    DrawExtendGraph(x, 50, x + 32, 82, Facility(id)->GraphHandle, 1);
    // Makes the number blink: at timer 150 it is hidden, at 149 it shows 2, and it stays visible
    // for the lower half of each 60 frames.
    if (timer % 60 < 30) DrawFormatString(x, 50, Red(), "%d", timer / 60);
    x += 40;
  }
}

void S_Game::DrawFieldIcons() const {
  for (int row = 0; row < PlayerField::kRows; ++row) {
    for (int column = 0; column < PlayerField::kColumns; ++column) {
      const int x = kCellLeft + kCellSize * column;
      const int y = kCellTop + kCellSize * row;
      // A cell is checked for every kind, and where it holds several, the higher id is drawn on
      // top.
      for (int id = 0; id < kFacilityKindCount; ++id) {
        if (!Field.Cells[column][row].Holds(id)) continue;
        DrawExtendGraph(x, y, x + kCellSize, y + kCellSize, Facility(id)->GraphHandle, 1);
      }
    }
  }
}

void S_Game::TraceFields(nlohmann::json& out) const {
  TracePlayerField(Field, out);
  out["FrameCount"] = FrameCount;
  out["MaskSize"] = MaskSize;
  out["BgmIndex"] = BgmIndex;
  // Depends on how the game started, so a match keeps these keys in its trace after the link is
  // lost.
  if (StartLinkState != LinkClosed) {
    out["Backlog"] = Backlog;
    out["OpponentFinished"] = OpponentFinished;
    out["AwaitingOpponent"] = AwaitingOpponent;
  }

  nlohmann::json items = nlohmann::json::array();
  for (const ItemButton& item : Menu.Items) {
    items.push_back({{"Enabled", item.Enabled}, {"Cooldown", item.Cooldown}, {"Price", item.Price}});
  }
  out["Menu"] = {
      {"Scroll", Menu.Scroll},
      {"ScrollRest", Menu.ScrollRest},
      {"DragIndex", Menu.DragIndex},
      {"Items", std::move(items)},
  };
}
