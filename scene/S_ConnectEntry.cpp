/*
 * Runs the lobby as a state machine: Update calls the handler of the current LobbyState, which may
 * switch to another, and Draw shows the texts of the state that results. Hosting, applying, the
 * relay and practice all lead from the menu to LobbyStarting, which closes the iris and asks for
 * the game scene. Failed attempts end in LobbyFailed, from which the cancel button returns to the
 * menu. The states share that one button, so a handler that disables it depends on another to
 * enable it again.
 */
#include "scene/S_ConnectEntry.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "computer/ComputerStrength.h"
#include "computer/PracticeMatch.h"
#include "input/Input.h"
#include "net/link/DirectLink.h"
#include "net/link/LinkLayer.h"
#include "net/link/LinkState.h"
#include "net/link/MatchBlockBytes.h"
#include "net/relay/RelayLink.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "scene/Iris.h"

namespace {

constexpr int kIrisStep = 2;
constexpr float kSpinStep = 0.1f;
constexpr int kTextX = 120;
// The practice choice sits below the board, left of the cancel button, so that the three
// ways to meet a person keep their places; the strengths stand in a row on the board.
constexpr int kPracticeX = 60;
constexpr int kPracticeY = 320;
// One entry for each strength: Initialize reads this for every level below kComputerLevelCount, so
// a further level needs a further position here.
constexpr int kStrengthX[3] = {120, 270, 420};
constexpr int kStrengthY = 150;

unsigned int Red() { return GetColor(235, 40, 45); }
unsigned int White() { return GetColor(255, 255, 255); }
unsigned int CaptionColour() { return GetColor(255, 120, 124); }

void DrawRed(int y, const char* text) { DrawString(kTextX, y, text, Red(), White()); }

void PlaceButton(Button& button, IContainer* parent, int x, int y, int graph) {
  button.Initialize(parent);
  button.X = x;
  button.Y = y;
  button.Width = 128;
  button.Height = 128;
  button.GraphHandle = graph;
}

nlohmann::json ButtonFields(const Button& button) {
  return {{"X", button.X},         {"Y", button.Y},
          {"Width", button.Width}, {"Height", button.Height},
          {"Enabled", button.Enabled}};
}

}  // namespace

void S_ConnectEntry::Initialize() {
  LobbyState = LobbyMenu;
  PeachGraph = LoadGraph("もも2.png");
  TitleGraph = LoadGraph("Graph/タイトル.png");
  BoardGraph = LoadGraph("Graph/BackBoard.png");
  MaskGraph = LoadGraph("Graph/MomoMask.png");
  // Must be 640x480, the size ComposeIris draws to. Finalize gives it back.
  MaskScreen = MakeScreen(640, 480, 0);
  PlaceButton(AcceptButton, this, 120, 90, PeachGraph);
  PlaceButton(ApplyButton, this, 270, 150, PeachGraph);
  PlaceButton(OnlineButton, this, 420, 90, PeachGraph);
  PlaceButton(CancelButton, this, 450, 320, PeachGraph);
  PlaceButton(PracticeButton, this, kPracticeX, kPracticeY, PeachGraph);
  for (int level = 0; level < kComputerLevelCount; ++level) {
    PlaceButton(StrengthButtons[level], this, kStrengthX[level], kStrengthY, PeachGraph);
  }
  // -1 stands for a match against a person; UpdateStarting starts the computer player for 0 and
  // above.
  PracticeLevel = -1;
  SpinAngle = 0.0f;
  MaskSize = kIrisOpen;
}

void S_ConnectEntry::Finalize() { DeleteGraph(MaskScreen); }

void S_ConnectEntry::Update() {
  switch (LobbyState) {
    case LobbyMenu:
      UpdateMenu();
      break;
    case LobbyHosting:
      UpdateHosting();
      break;
    case LobbyHostReady:
      UpdateHostReady();
      break;
    case LobbyApplying:
      UpdateApplying();
      break;
    case LobbyFailed:
      // The only way out of this state, so whoever enters it has to leave the cancel button
      // enabled.
      if (CancelButton.IsClickedOnce()) LobbyState = LobbyMenu;
      break;
    case LobbyGuestReady:
      UpdateGuestReady();
      break;
    case LobbyOnlineConnecting:
      UpdateOnlineConnecting();
      break;
    case LobbyOnlineWaiting:
      UpdateOnlineWaiting();
      break;
    case LobbyStarting:
      UpdateStarting();
      break;
    case LobbyPracticeChoosing:
      UpdatePracticeChoosing();
      break;
  }
  // Composed after the handler has run, so the mask shows this update's MaskSize; Draw merely
  // applies it.
  ComposeIris(MaskScreen, MaskGraph, MaskSize);
}

void S_ConnectEntry::UpdateMenu() {
  // At most one choice is taken in an update; the earlier test wins if two buttons report a click.
  if (AcceptButton.IsClickedOnce()) {
    BeginHosting();
  } else if (ApplyButton.IsClickedOnce()) {
    LoadSettings();
    // Only the state changes here. The connect runs in the next update, so a draw in between can
    // show the applying text. Cancel is off because UpdateApplying does not look at it.
    LobbyState = LobbyApplying;
    CancelButton.Enabled = false;
  } else if (OnlineButton.IsClickedOnce()) {
    RelayConnect(Settings.RelayEndpoint);
    LobbyState = LobbyOnlineConnecting;
  } else if (CancelButton.IsClickedOnce()) {
    SceneChanger->ChangeScene(eScene_Start);
  } else if (PracticeButton.IsClickedOnce()) {
    LobbyState = LobbyPracticeChoosing;
  }
}

void S_ConnectEntry::UpdatePracticeChoosing() {
  // The button's index is the level itself, and DrawStateTexts uses the same index for the
  // caption.
  for (int level = 0; level < kComputerLevelCount; ++level) {
    if (StrengthButtons[level].IsClickedOnce()) {
      PracticeLevel = level;
      LobbyState = LobbyStarting;
      return;
    }
  }
  if (CancelButton.IsClickedOnce()) LobbyState = LobbyMenu;
}

void S_ConnectEntry::UpdateStarting() {
  // From 60 in steps of 2 the iris reaches 0 in the 30th update. The 29 updates before it, at 58
  // down to 2, return on the next line.
  MaskSize -= kIrisStep;
  if (MaskSize >= 1) return;
  // The computer starts its game with the game scene's, in the next frame, so the two
  // clocks run together.
  if (PracticeLevel >= 0) StartPractice(PracticeLevel, Settings.TimeLimit);
  SceneChanger->ChangeScene(eScene_Game);
}

// Serves the menu and also the return from LobbyHostReady after a guest has left, where the cancel
// button is still disabled.
void S_ConnectEntry::BeginHosting() {
  SpinAngle = 0.0f;
  CancelButton.Enabled = true;
  // A port already taken (another copy hosting on this machine) would leave the player
  // waiting for a guest who can never arrive.
  LobbyState = StartHosting(MyAddress, Settings.LinkPort) == 0 ? LobbyHosting : LobbyFailed;
}

void S_ConnectEntry::UpdateHosting() {
  SpinAngle += kSpinStep;
  // Cancel is tested first, so a click wins over a guest who arrives in the same update.
  if (CancelButton.IsClickedOnce()) {
    StopHosting();
    LobbyState = LobbyMenu;
  } else if (AcceptGuest(Settings.GuestGraceMs)) {
    LobbyState = LobbyHostReady;
    CancelButton.Enabled = false;
  }
}

void S_ConnectEntry::UpdateHostReady() {
  if (LinkState == LinkClosed) {
    // The guest left before the start: wait for another one.
    BeginHosting();
    return;
  }
  // A press anywhere on the screen starts the match. The value 1 is the first update of a press,
  // so a button held since earlier does not count.
  if (getMouseLeftPressTime() == 1) {
    // The guest's side reads this block in UpdateGuestReady.
    SendBlock(StartBlock());
    LobbyState = LobbyStarting;
  }
}

// Runs once, since either result leaves the state. On success the cancel button stays disabled up
// to the start; on failure it has to come back, as LobbyFailed offers nothing else.
void S_ConnectEntry::UpdateApplying() {
  if (ConnectToHost(Settings.LinkPort)) {
    LobbyState = LobbyGuestReady;
  } else {
    LobbyState = LobbyFailed;
    CancelButton.Enabled = true;
  }
}

void S_ConnectEntry::UpdateGuestReady() {
  // The start block's contents mean nothing; the game starts whether it came or not.
  MatchBlock start;
  RecvBlock(start);
  LobbyState = LobbyStarting;
}

void S_ConnectEntry::UpdateOnlineConnecting() {
  if (RelayIdle()) {
    LobbyState = LobbyFailed;
  } else if (OpenRelayLink()) {
    LobbyState = LobbyOnlineWaiting;
  }
  // Stands outside the chain above, so a click overrides either result, even a link opened in this
  // same update, which CloseLink then ends.
  if (CancelButton.IsClickedOnce()) {
    // Not yet in a room, the link is still closed: end the connection on its way too, so
    // that a later try starts afresh instead of finding it in the way.
    if (LinkState == LinkClosed) {
      RelayDisconnect();
    } else {
      CloseLink();
    }
    LobbyState = LobbyMenu;
  }
}

void S_ConnectEntry::UpdateOnlineWaiting() {
  // The opponent is tested first, so a cancel click in the update that sees one join has no
  // effect.
  if (RelayOpponentJoined()) {
    LobbyState = LobbyStarting;
  } else if (CancelButton.IsClickedOnce()) {
    CloseLink();
    LobbyState = LobbyMenu;
  }
}

void S_ConnectEntry::Draw() {
  BaseScene::Draw();
  // Half brightness (128 of 255) dims the title picture behind the board. It must go back to 255
  // before the board, or everything drawn later would be dimmed too.
  SetDrawBright(128, 128, 128);
  DrawGraph(0, 0, TitleGraph, 0);
  SetDrawBright(255, 255, 255);
  DrawExtendGraph(84, 64, 556, 316, BoardGraph, 1);
  DrawStateTexts();
  CancelButton.Draw();
  DrawString(CancelButton.X + 15, CancelButton.Y + 50, "キャンセル", CaptionColour(), White());
  // Comes last, so that the closing iris covers the buttons and texts as well.
  ApplyIris(MaskScreen);
}

void S_ConnectEntry::DrawStateTexts() const {
  switch (LobbyState) {
    case LobbyMenu: {
      const struct {
        // A reference, so the table refers to the scene's own buttons and copies none.
        const Button& Choice;
        const char* Label;
      } choices[] = {{AcceptButton, "対戦を受け付ける"},
                     {ApplyButton, "対戦を申し込む"},
                     {OnlineButton, "オンライン対戦"}};
      for (const auto& choice : choices) {
        choice.Choice.Draw();
        DrawString(choice.Choice.X - 20, choice.Choice.Y + 50, choice.Label, CaptionColour(),
                   White());
      }
      PracticeButton.Draw();
      DrawString(PracticeButton.X - 20, PracticeButton.Y + 50, "コンピュータと練習", CaptionColour(),
                 White());
      break;
    }
    case LobbyPracticeChoosing:
      DrawRed(100, "コンピューターの強さを選んでください。");
      for (int level = 0; level < kComputerLevelCount; ++level) {
        const Button& button = StrengthButtons[level];
        const char* caption = StrengthOf(level).Caption;
        button.Draw();
        // Centres the caption on the button: one 100 pixels wide starts 14 to the right of X on a
        // 128-pixel button, and one of 160 starts 16 to its left.
        DrawString(button.X + (button.Width - GetDrawStringWidth(caption, static_cast<int>(std::strlen(caption)))) / 2, button.Y + 50, caption,
                   CaptionColour(), White());
      }
      break;
    case LobbyHosting:
      DrawRed(150, "対戦の申し込みを待っています...");
      DrawFormatString(kTextX, 200, Red(), "IPアドレスは %d.%d.%d.%d です。", MyAddress.d1,
                       MyAddress.d2, MyAddress.d3, MyAddress.d4);
      DrawRotaGraph(500, 260, 0.3, SpinAngle, PeachGraph, 1);
      break;
    case LobbyHostReady:
      DrawRed(150, "対戦相手が現れました。");
      DrawRed(200, "クリックしてゲーム画面を始めます。");
      break;
    case LobbyApplying:
      DrawRed(150, "対戦を申し込んでいます。");
      DrawRed(200, "しばらくお待ちください...");
      break;
    case LobbyFailed:
      DrawRed(120, "対戦相手が見つかりませんでした。:(");
      DrawRed(150, "次のことを確かめてください。");
      DrawRed(180, "・相手が対戦を受け付けている。");
      DrawRed(210, "・相手のIPアドレスを正しく入力した。");
      DrawRed(240, "・ネットワークが正常に機能している。");
      DrawRotaGraph(500, 260, 0.3, 0.0, PeachGraph, 1);
      break;
    case LobbyGuestReady:
      DrawRed(180, "対戦の準備ができました。");
      break;
    case LobbyOnlineConnecting:
      DrawRed(150, "ゲームサーバーに接続しています...");
      DrawRed(200, "しばらくお待ちください...");
      break;
    case LobbyOnlineWaiting:
      DrawRed(150, "対戦相手を探しています...");
      DrawRed(200, "もうしばらくお待ちください...");
      break;
    // LobbyStarting comes here: it has no text of its own while the iris closes.
    default:
      break;
  }
}

void S_ConnectEntry::TraceFields(nlohmann::json& out) const {
  out["MyAddress"] = {MyAddress.d1, MyAddress.d2, MyAddress.d3, MyAddress.d4};
  out["AcceptButton"] = ButtonFields(AcceptButton);
  out["ApplyButton"] = ButtonFields(ApplyButton);
  out["OnlineButton"] = ButtonFields(OnlineButton);
  out["CancelButton"] = ButtonFields(CancelButton);
  out["PracticeButton"] = ButtonFields(PracticeButton);
  // Kept in level order, so an entry's index matches the PracticeLevel it selects.
  nlohmann::json strengths = nlohmann::json::array();
  for (const Button& button : StrengthButtons) strengths.push_back(ButtonFields(button));
  out["StrengthButtons"] = std::move(strengths);
  out["PracticeLevel"] = PracticeLevel;
  out["SpinAngle"] = SpinAngle;
  out["MaskSize"] = MaskSize;
  out["LobbyState"] = LobbyState;
}
