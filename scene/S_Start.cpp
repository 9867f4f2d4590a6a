#include "scene/S_Start.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "input/Input.h"
#include "platform/Graphics.h"
#include "platform/Sound.h"
#include "platform/Text.h"
#include "scene/Iris.h"
#include "scene/LobbyScene.h"

namespace {

constexpr int kBrightest = 255;
constexpr int kDimmest = 128;
constexpr int kBrightnessStep = 4;
constexpr int kIrisStep = 2;
constexpr int kTitleVolume = 150;
// Shown until the click that opens the menu, over the grass at the bottom.
constexpr const char* kClickPrompt = "クリックしてはじめよう！";
constexpr int kClickPromptY = 444;

// Off screen to the right, further for each later button so that they arrive in turn.
int HiddenX(int index) { return 640 + 500 * index; }

}  // namespace

S_Start::S_Start(ISceneChanger* changer) : BaseScene(changer) {
  for (RotaButton& button : ModeButtons) button.Angle = 0.0f;
}

void S_Start::Initialize() {
  // The pictures first: the first frame waits for their decoding, the music only plays
  // once the sound device has opened after it.
  PeachGraph = LoadGraph(kTitlePeachPicture);
  TitleGraph = LoadGraph(kTitlePicture);
  MaskGraph = LoadGraph(kTitleMaskPicture);
  TitleSound = LoadSoundMem("Title.ogg", 3, -1);
  MaskScreen = MakeScreen(640, 480, 0);
  Brightness = kBrightest;
  for (int i = 0; i < 3; ++i) {
    RotaButton& button = ModeButtons[i];
    button.Initialize(this);
    button.X = HiddenX(i);
    button.Y = 100 + 100 * i;
    button.Width = 128;
    button.Height = 128;
    button.GraphHandle = LoadGraph(kTitlePeachPicture);
    button.Enabled = false;
  }
  TitleState = TitleWaiting;
  MaskSize = kIrisOpen;
}

// Everything goes: each visit to the title loads its pictures and music afresh, and a
// long session would otherwise pile up a copy per visit.
void S_Start::Finalize() {
  DeleteGraph(MaskScreen);
  DeleteSoundMem(TitleSound);
  for (int graph : {TitleGraph, PeachGraph, MaskGraph}) DeleteGraph(graph);
  for (const RotaButton& button : ModeButtons) DeleteGraph(button.GraphHandle);
}

void S_Start::Update() {
  // Without rewinding: the music carries on, or resumes after the stop of a mode click.
  PlaySoundMem(TitleSound, DX_PLAYTYPE_LOOP, 0);
  ChangeVolumeSoundMem(kTitleVolume, TitleSound);
  for (FallingImage& peach : FallingImages) peach.Update();

  switch (TitleState) {
    case TitleWaiting:
      if (Brightness < kBrightest) Brightness += kBrightnessStep;
      if (getMouseLeftPressOnce()) {
        TitleState = TitleMenu;
        for (RotaButton& button : ModeButtons) button.Enabled = true;
      }
      break;
    case TitleMenu:
      if (Brightness > kDimmest) Brightness -= kBrightnessStep;
      UpdateMenu();
      break;
    case TitleStarting:
      MaskSize -= kIrisStep;
      if (MaskSize <= 0) {
        SceneChanger->ChangeScene(eScene_Game);
        StopSoundMem(TitleSound);
      }
      break;
  }

  ComposeIris(MaskScreen, MaskGraph, MaskSize);
}

void S_Start::UpdateMenu() {
  for (int i = 0; i < 3; ++i) {
    RotaButton& button = ModeButtons[i];
    const int target = (640 - button.Width) / 2 + 128 * (i - 1);
    if (button.X > target) {
      // A fifth of the remaining way per frame, spinning less the nearer it gets.
      const int distance = button.X - target;
      button.Angle = static_cast<float>(distance) / 100.0f;
      button.X -= std::max(distance / 5, 1);
    } else {
      button.Angle = 0.0f;
    }
  }

  if (ModeButtons[ScoreAttackButton].IsClickedOnce()) {
    TitleState = TitleStarting;
    StopSoundMem(TitleSound);
  } else if (ModeButtons[MatchButton].IsClickedOnce()) {
    if (HasLobbyScene()) {
      SceneChanger->ChangeScene(eScene_ConnectEntry);
      StopSoundMem(TitleSound);
    }
  } else if (ModeButtons[BackButton].IsClickedOnce()) {
    TitleState = TitleWaiting;
    HideModeButtons();
  }
}

void S_Start::HideModeButtons() {
  for (int i = 0; i < 3; ++i) {
    ModeButtons[i].X = HiddenX(i);
    ModeButtons[i].Enabled = false;
  }
}

void S_Start::Draw() {
  const unsigned int captionColour = GetColor(255, 120, 124);
  const unsigned int white = GetColor(255, 255, 255);

  SetDrawBright(Brightness, Brightness, Brightness);
  DrawGraph(0, 0, TitleGraph, 0);
  DrawString(3, 3, "ver.1.3", captionColour, white);
  for (const FallingImage& peach : FallingImages) peach.Draw(PeachGraph);
  SetDrawBright(255, 255, 255);
  // The title's own words, not the picture's: the lobby draws the same picture.
  if (TitleState == TitleWaiting) {
    const int width = GetDrawStringWidth(kClickPrompt, static_cast<int>(std::strlen(kClickPrompt)));
    DrawString((640 - width) / 2, kClickPromptY, kClickPrompt, captionColour, white);
  }

  if (TitleState == TitleMenu || TitleState == TitleStarting) {
    for (const RotaButton& button : ModeButtons) button.Draw();
    const RotaButton& attack = ModeButtons[ScoreAttackButton];
    const RotaButton& match = ModeButtons[MatchButton];
    const RotaButton& back = ModeButtons[BackButton];
    DrawString(attack.X - 5, attack.Y + 50, "スコアアタック", captionColour, white);
    DrawString(match.X + 20, match.Y + 50, "通信対戦", captionColour, white);
    DrawString(back.X + 35, back.Y + 50, "もどる", captionColour, white);
  }

  ApplyIris(MaskScreen);
}

void S_Start::TraceFields(nlohmann::json& out) const {
  out["TitleState"] = TitleState;
  out["Brightness"] = Brightness;
  out["MaskSize"] = MaskSize;
  nlohmann::json buttons = nlohmann::json::array();
  for (const RotaButton& button : ModeButtons) {
    buttons.push_back(
        {{"X", button.X}, {"Y", button.Y}, {"Angle", button.Angle}, {"Enabled", button.Enabled}});
  }
  out["ModeButtons"] = std::move(buttons);
}
