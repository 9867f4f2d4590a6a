#include "scene/S_Game.h"

#include <nlohmann/json.hpp>

#include "game/FacilityId.h"
#include "game/FacilityList.h"
#include "input/Input.h"
#include "net/LinkState.h"
#include "net/LinkLayer.h"
#include "net/MatchBlock.h"
#include "platform/Graphics.h"
#include "platform/Sound.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "scene/Iris.h"
#include "scene/ResultPeachNum.h"
#include "ui/DigitRow.h"
#include "ui/PriceImages.h"

namespace {

constexpr int32_t kEndPauseSeconds = 2;
constexpr int kMaskStep = 2;
constexpr int kCellLeft = 200;
constexpr int kCellTop = 100;
constexpr int kCellSize = 100;
constexpr int kPeachStripWidth = 160;
constexpr int kCooldownFrames = 300;
constexpr int kStartVolume = 150;
constexpr int kDragDropVolume = 200;
constexpr int kVoiceVolume = 110;
constexpr int kBgmVolume[3] = {150, 130, 60};
constexpr int kCounterPlaces = 8;
constexpr int kCounterDigitWidth = 15;
constexpr int kCounterDigitHeight = 24;

const char* const kBgmFile[3] = {"雨の降る桃畑.ogg", "Peaceful_Peach_farm.ogg", "桃.ogg"};

unsigned int Red() { return GetColor(255, 0, 0); }

FacilityBase* Facility(int id) { return FacilityList::Instance()->CreateFacilityFromId(id); }

}  // namespace

S_Game::S_Game(ISceneChanger* changer, const GameSettings& settings)
    : BaseScene(changer), Settings(settings) {}

void S_Game::Initialize() {
  StartLinkState = LinkState;
  PeachNum = 0;
  FrameCount = 0;
  TimeLimit = Settings.TimeLimit;
  MaskSize = 0;
  BgmIndex = GetRand(2);
  const int32_t startResult = StartLinkState == LinkClosed ? -1 : 0;
  ResultPeachNum[0] = startResult;
  ResultPeachNum[1] = startResult;
  for (auto& column : Cells) {
    for (FieldCell& cell : column) cell = FieldCell{};
  }

  Menu.AreaX = 160;
  Menu.AreaY = 360;
  Menu.AreaW = 480;
  Menu.AreaH = 160;
  Menu.Initialize(this);

  BackGraph = LoadGraph("背景2.png");
  GrassGraph = LoadGraph("草w2.png");
  PeachGraph = LoadGraph("もも2.png");
  LoadDivGraph("数字 中2.png", 10, 10, 1, 10, 16, DigitGraph);
  LoadDivGraph("数字 中2.png", 10, 10, 1, 10, 16, NumGraph);
  LoadDivGraph("fonto2.png", 4, 1, 4, 64, 16, LabelGraph);
  ClickSound = LoadSoundMem("ももクリック1_fc.wav");
  for (int i = 0; i < 3; ++i) BgmSound[i] = LoadSoundMem(kBgmFile[i]);
  StartSound = LoadSoundMem("スタート！.wav");
  MinuteSound = LoadSoundMem("カウントダウン_残り1分.wav");
  Count10Sound = LoadSoundMem("10_9_8_7_6.wav");
  Count5Sound = LoadSoundMem("5_4_3_2_1.wav");
  DragSound = LoadSoundMem("ドラッグ.wav");
  DropSound = LoadSoundMem("ドロップ.wav");
  VirusGraph = LoadGraph("もも/ウイルス.png");
  MaskGraph = LoadGraph("Graph/MomoMask.png");
  MaskScreen = MakeScreen(640, 480, 0);
  BoardGraph = LoadGraph("Graph/BackBoard.png");
  AttackGraph = LoadGraph("相手攻撃用2.png");
  PGraph = LabelGraph[3];
}

void S_Game::Finalize() {
  CloseMatchLink();
  DeleteGraph(MaskScreen);
  MaskScreen = -1;
  ReleaseAssets();
}

// Every game loads its pictures and sounds anew, so they go with the scene; otherwise
// each game played would keep another copy of them.
void S_Game::ReleaseAssets() {
  for (int handle : {BackGraph, GrassGraph, PeachGraph, VirusGraph, MaskGraph, BoardGraph, AttackGraph}) {
    DeleteGraph(handle);
  }
  for (int i = 0; i < 10; ++i) {
    DeleteGraph(DigitGraph[i]);
    DeleteGraph(NumGraph[i]);
    NumGraph[i] = -1;
  }
  for (int handle : LabelGraph) DeleteGraph(handle);
  PGraph = -1;
  for (int handle : {ClickSound, StartSound, MinuteSound, DragSound, DropSound, Count10Sound, Count5Sound}) {
    DeleteSoundMem(handle);
  }
  for (int handle : BgmSound) DeleteSoundMem(handle);
  Menu.Finalize();
}

void S_Game::Update() {
  const bool blockReceived = ExchangeMatchBlocks();
  if (EndOnLostLink()) return;

  if (FrameCount == 0 && MaskSize <= 60) {
    MaskSize += kMaskStep;
    RedrawMaskScreen();
    return;
  }
  if (FrameCount == 0) {
    PlaySoundMem(StartSound, DX_PLAYTYPE_BACK);
    ChangeVolumeSoundMem(kStartVolume, StartSound);
  }

  if (PlaySecond() < TimeLimit) {
    PlayFrame(blockReceived);
  } else if (PlaySecond() < TimeLimit + kEndPauseSeconds) {
    ++FrameCount;
  } else {
    MaskSize -= kMaskStep;
    if (MaskSize <= 0) {
      ResultPeachNum[0] = PeachNum;
      SceneChanger->ChangeScene(eScene_Result);
    }
    StopSoundMem(BgmSound[BgmIndex]);
    RedrawMaskScreen();
    ++FrameCount;
  }
}

void S_Game::PlayFrame(bool blockReceived) {
  Spec.ResetValForNetwork();
  if (blockReceived) ApplyReceivedBlock();
  RunEffectSweep();
  HandlePeachClick();
  if (Menu.DragIndex >= 1) {
    PlaySoundMem(DragSound, DX_PLAYTYPE_BACK, 0);
    ChangeVolumeSoundMem(kDragDropVolume, DragSound);
  }
  HandleDrop();
  if (!getMouseLeftPress()) Menu.DragIndex = -1;
  Menu.Update();
  Spec.Update();
  ++FrameCount;
  if (FrameCount % 10 == 0) PeachNum += Spec.PPS;
  PlayMusicAndVoices();
}

void S_Game::RunEffectSweep() {
  for (int id = 0; id < kFacilityKindCount; ++id) {
    if (Spec.EffectTimer[id] != 0) continue;
    FacilityBase* facility = Facility(id);
    if (!facility) continue;
    if (facility->IsAttack() && Spec.InvincibleTimer > 0) continue;
    facility->Initialize(this);
    facility->Utilize();
  }
}

void S_Game::HandlePeachClick() {
  if (checkMouseSquare(0, 0, kPeachStripWidth, 480) && Spec.VirusTimer == 0 && getMouseLeftPressOnce() &&
      FrameCount >= kCountInFrames) {
    PeachNum += Spec.PPC;
    PlaySoundMem(ClickSound, DX_PLAYTYPE_BACK);
  }
}

void S_Game::HandleDrop() {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int left = kCellLeft + kCellSize * column;
      const int top = kCellTop + kCellSize * row;
      if (!checkMouseSquare2(left, top, kCellSize, kCellSize) || getMouseLeftPress()) continue;
      if (Menu.DragIndex >= 1 && Menu.DragIndex <= MenuContainer::kSlotCount) {
        BuyIntoCell(Cells[column][row], Menu.DragIndex - 1);
      }
      Menu.DragIndex = -1;
    }
  }
}

void S_Game::BuyIntoCell(FieldCell& cell, int id) {
  for (int standing = 0; standing < kFacilityKindCount; ++standing) {
    if (!cell.Holds(standing)) continue;
    FacilityBase* old = Facility(standing);
    old->Initialize(this);
    old->RemoveFacility();
    cell.Take(standing);
  }
  cell.Put(id);
  PlaySoundMem(DropSound, DX_PLAYTYPE_BACK, 0);
  ChangeVolumeSoundMem(kDragDropVolume, DropSound);

  FacilityBase* bought = Facility(id);
  PeachNum -= bought->RequiredPeach();
  bought->Initialize(this);
  if (bought->IsAttack()) {
    Spec.SendAttackId = id;
  } else {
    bought->SetFacility();
  }
  if (id >= kFirstCooldownId) Menu.Items[id].Cooldown = kCooldownFrames;
}

void S_Game::PlayMusicAndVoices() {
  PlaySoundMem(BgmSound[BgmIndex], DX_PLAYTYPE_LOOP, 0);
  ChangeVolumeSoundMem(kBgmVolume[BgmIndex], BgmSound[BgmIndex]);

  const int32_t played = FrameCount - kCountInFrames;
  for (int j = 1; j <= 5; ++j) {
    if (played == 60 * (TimeLimit - j - 5)) {
      PlaySoundMem(Count10Sound, DX_PLAYTYPE_BACK, 0);
      ChangeVolumeSoundMem(kVoiceVolume, Count10Sound);
    }
    if (played == 60 * (TimeLimit - j)) {
      PlaySoundMem(Count5Sound, DX_PLAYTYPE_BACK, 0);
      ChangeVolumeSoundMem(kVoiceVolume, Count5Sound);
    }
  }
  if (played == 60 * (TimeLimit - 60)) {
    PlaySoundMem(MinuteSound, DX_PLAYTYPE_BACK, 0);
    ChangeVolumeSoundMem(kVoiceVolume, MinuteSound);
  }
}

void S_Game::RedrawMaskScreen() { ComposeIris(MaskScreen, MaskGraph, MaskSize); }

int32_t S_Game::DestroyFacility() {
  FieldCell* candidates[kColumns * kRows];
  int count = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      FieldCell& cell = Cells[column][row];
      for (int id = 0; id < kFirstNonProductionId; ++id) {
        if (cell.Holds(id)) {
          candidates[count++] = &cell;
          break;
        }
      }
    }
  }
  if (count == 0) return -1;

  FieldCell& taken = *candidates[GetRand(count - 1)];
  int32_t removed = -1;
  for (int id = 0; id < kFirstNonProductionId; ++id) {
    if (!taken.Holds(id)) continue;
    FacilityBase* facility = Facility(id);
    facility->Initialize(this);
    facility->RemoveFacility();
    taken.Take(id);
    removed = id;
  }
  return removed;
}

void S_Game::ApplyOpponentValues(const OpponentValues& values) {
  if (IsFacilityId(values.AttackId) && Spec.InvincibleTimer <= 0) {
    FacilityBase* attack = Facility(values.AttackId);
    attack->Initialize(this);
    attack->SetFacility();
  }
  PeachNum += values.StolenPeach;
  if (!IsFacilityId(values.TakenId)) return;
  for (auto& column : Cells) {
    for (FieldCell& cell : column) {
      if (!cell.Holds(kSalesPerson)) continue;
      for (int id = 0; id < kFacilityKindCount; ++id) cell.Take(id);
      cell.Put(values.TakenId);
      FacilityBase* gained = Facility(values.TakenId);
      gained->Initialize(this);
      if (gained->IsAttack()) {
        Spec.SendAttackId = values.TakenId;
      } else {
        gained->SetFacility();
      }
      return;
    }
  }
}

bool S_Game::InMatchWindow() const {
  return FrameCount >= kCountInFrames && FrameCount <= 60 * (TimeLimit + 4);
}

bool S_Game::ExchangeMatchBlocks() {
  if (LinkState == LinkClosed) return false;
  if (InMatchWindow()) {
    // The send fields still hold what the last play frame set; they are reset later in
    // this update, so each value travels in exactly one block.
    MatchBlock block;
    block.FrameCount = FrameCount;
    block.StolenPeach = Spec.SendStolenPeach;
    block.TakenId = Spec.SendTakenId;
    block.PeachNum = PeachNum;
    block.AttackId = Spec.SendAttackId;
    SendBlock(block);
  }
  if (LinkState == LinkClosed) return false;
  MatchBlock block;
  if (PollBlock(block) != 0) return false;
  ResultPeachNum[1] = block.PeachNum;
  Received = OpponentValues{block.PeachNum, block.AttackId, block.StolenPeach, block.TakenId};
  return true;
}

bool S_Game::EndOnLostLink() {
  if (!InMatchWindow() || StartLinkState == LinkClosed || LinkState != LinkClosed) return false;
  ShowErrorMessageBox("通信エラー - オルヴェサ",
                      "申し訳ございません。通信がタイムアウトしたか、切断されました。リザルト画面に移動します。");
  SceneChanger->ChangeScene(eScene_Result);
  ResultPeachNum[0] = PeachNum;
  StopSoundMem(BgmSound[BgmIndex]);
  return true;
}

void S_Game::ApplyReceivedBlock() {
  if (LinkState == LinkClosed) return;
  ApplyOpponentValues(Received);
}

void S_Game::CloseMatchLink() {
  if (LinkState != LinkClosed) CloseLink();
}

void S_Game::Draw() {
  BaseScene::Draw();
  DrawGraph(0, 0, BackGraph, 1);
  DrawGraph(200, 100, GrassGraph, 1);
  DrawGraph(16, 176, PeachGraph, 1);
  if (Spec.VirusTimer > 0) DrawExtendGraph(16, 176, 144, 304, VirusGraph, 1);
  DrawExtendGraph(50, 60, 155, 100, LabelGraph[2], 1);
  DrawExtendGraph(550, 3, 640, 40, LabelGraph[1], 1);
  DrawExtendGraph(550, 45, 640, 80, LabelGraph[0], 1);
  DrawString(370, 35, "TIME", Red(), 0);
  DrawClock();
  DrawNumber(PeachNum, 20, 30);
  DrawNumber(Spec.PPS, 420, 13);
  DrawNumber(Spec.PPC, 420, 55);
  if (LinkState != LinkClosed) DrawOpponentPanel();
  Menu.Draw();
  DrawFieldIcons();
  if (FrameCount - kCountInFrames >= 60 * TimeLimit) DrawString(200, 200, "しゅーりょー", Red(), 0);

  ApplyIris(MaskScreen);
}

void S_Game::DrawNumber(int32_t value, int x, int y) const {
  const DigitRow row = LayoutDigits(value, x, kCounterPlaces, kCounterDigitWidth);
  DrawDigitRow(row, y, kCounterDigitHeight, DigitGraph);
}

void S_Game::DrawClock() const {
  if (FrameCount >= 0 && FrameCount < 300) {
    // One line lower than the running clock, as the count-in shows it.
    DrawFormatString(370, 55, Red(), "\n%d:00", TimeLimit / 60);
    return;
  }
  const int32_t seconds = (60 * (TimeLimit + 5) - FrameCount) / 60;
  const int32_t minutes = seconds / 60;
  const int32_t rest = seconds % 60;
  if (rest < 0) return;
  DrawFormatString(370, 55, Red(), rest <= 9 ? "%d:0%d" : "%d:%d", minutes, rest);
}

void S_Game::DrawOpponentPanel() const {
  DrawExtendGraph(165, 0, 365, 100, BoardGraph, 1);
  DrawNumber(ResultPeachNum[1], 180, 20);
  DrawExtendGraph(300, 22, 360, 42, LabelGraph[2], 1);
  DrawExtendGraph(165, 0, 197, 32, AttackGraph, 1);
  int x = 180;
  for (int id = 0; id < kFacilityKindCount; ++id) {
    const int32_t timer = Spec.EffectTimer[id];
    if (timer <= 0) continue;
    DrawExtendGraph(x, 50, x + 32, 82, Facility(id)->GraphHandle, 1);
    if (timer % 60 < 30) DrawFormatString(x, 50, Red(), "%d", timer / 60);
    x += 40;
  }
}

void S_Game::DrawFieldIcons() const {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int x = kCellLeft + kCellSize * column;
      const int y = kCellTop + kCellSize * row;
      for (int id = 0; id < kFacilityKindCount; ++id) {
        if (!Cells[column][row].Holds(id)) continue;
        DrawExtendGraph(x, y, x + kCellSize, y + kCellSize, Facility(id)->GraphHandle, 1);
      }
    }
  }
}

void S_Game::TraceFields(nlohmann::json& out) const {
  out["PeachNum"] = PeachNum;
  out["FrameCount"] = FrameCount;
  out["MaskSize"] = MaskSize;
  out["BgmIndex"] = BgmIndex;

  nlohmann::json cells = nlohmann::json::array();
  for (const auto& column : Cells) {
    nlohmann::json rows = nlohmann::json::array();
    for (const FieldCell& cell : column) rows.push_back(cell.Entry);
    cells.push_back(std::move(rows));
  }
  out["Cells"] = std::move(cells);

  out["Spec"] = {
      {"PPS", Spec.PPS},
      {"PPC", Spec.PPC},
      {"VirusTimer", Spec.VirusTimer},
      {"InvincibleTimer", Spec.InvincibleTimer},
      {"StrikeTimer", Spec.StrikeTimer},
      {"SendAttackId", Spec.SendAttackId},
      {"SendStolenPeach", Spec.SendStolenPeach},
      {"SendTakenId", Spec.SendTakenId},
      {"EffectTimer", Spec.EffectTimer},
  };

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
