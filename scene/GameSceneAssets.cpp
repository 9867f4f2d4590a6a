/*
 * Loads and frees everything the game scene shows and plays. Load overwrites the handles without
 * freeing old ones, so each Load needs a Release before the next. NumGraph and PGraph live outside
 * the struct, and both methods keep them in step with it.
 */
#include "scene/GameSceneAssets.h"

#include <initializer_list>

#include "platform/Graphics.h"
#include "platform/Sound.h"
#include "ui/PriceImages.h"

namespace {

const char* const kBgmFile[3] = {"雨の降る桃畑.ogg", "Peaceful_Peach_farm.ogg", "桃.ogg"};

}  // namespace

void GameSceneAssets::Load() {
  BackGraph = LoadGraph("背景2.png");
  GrassGraph = LoadGraph("草w2.png");
  PeachGraph = LoadGraph("もも2.png");
  LoadDivGraph("数字 中2.png", 10, 10, 1, 10, 16, DigitGraph);
  // The digit strip is loaded a second time, so NumGraph has its own handles and Release deletes
  // both sets.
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
  // Only a second name for the last label: Release deletes the picture through LabelGraph and
  // merely resets PGraph, avoiding a double delete.
  PGraph = LabelGraph[3];
}

void GameSceneAssets::Release() {
  DeleteGraph(MaskScreen);
  MaskScreen = -1;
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
}
