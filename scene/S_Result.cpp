#include "scene/S_Result.h"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "input/Input.h"
#include "net/score/PostReplay.h"
#include "net/score/PostScore.h"
#include "net/wire/ReplayCodec.h"
#include "platform/Graphics.h"
#include "platform/Sound.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "scene/FinishedReplay.h"
#include "scene/Iris.h"
#include "scene/ResultLinkLost.h"
#include "scene/ResultPeachNum.h"

namespace {

constexpr int kIrisStep = 2;
constexpr int kResultVolume = 160;
constexpr int kDigitWidth = 20;
constexpr int kDigitHeight = 40;
constexpr int kLastDigitX = 290;

unsigned int MessageColour() { return GetColor(235, 40, 45); }
unsigned int CaptionColour() { return GetColor(255, 120, 124); }
unsigned int White() { return GetColor(255, 255, 255); }

// After the score went through: the replay of the game that reached it, under the name it
// was sent with. A server without a place for replays, or any failure here, leaves the
// score sent; only the debug output tells.
void SendReplay(const RankingServer& server, const char* name) {
  const Replay* finished = FinishedReplay();
  if (finished == nullptr || finished->ClaimedScore != ResultPeachNum[0]) return;
  Replay named = *finished;
  named.Name = name;
  const std::string bytes = EncodeReplay(named);
  if (bytes.empty()) {
    DebugOutput("PostReplay: the replay cannot be encoded");
    return;
  }
  PostReplay(server, bytes);
}
// Two players whose link broke may both read "YOU WIN!": this says why.
constexpr const char* kLinkLostNote = "通信が切れたため、相手のスコアは最後に届いた値です。";
// Under the score card, over the grass.
constexpr int kLinkLostNoteY = 448;

}  // namespace

MatchVerdict JudgeMatch(int mine, int theirs) {
  if (mine > theirs) return {"YOU WIN!", 255, 0, 0};
  if (mine < theirs) return {"YOU LOSE...", 0, 0, 255};
  return {"DRAW", 255, 255, 0};
}

// S_Game::Initialize writes -1 here when the game starts without a link. A match starts from 0, so
// it never looks like a score attack merely because no block came in.
bool S_Result::IsScoreAttack() const { return ResultPeachNum[1] == -1; }

void S_Result::Initialize() {
  // Cuts the picture into ten digits of 13 by 20, so that the array index is the digit itself, as
  // DrawScoreLine expects.
  LoadDivGraph("数字　大2.png", 10, 10, 1, 13, 20, DigitGraph);
  ResultGraph = LoadGraph("Graph/リザルト用.png");
  MaskGraph = LoadGraph("Graph/MomoMask.png");
  BoardGraph = LoadGraph("Graph/BackBoard.png");
  PeachGraph = LoadGraph("もも2.png");
  MaskScreen = MakeScreen(640, 480, 0);
  LabelGraph = LoadGraph("fonto2.png");
  ResultSound = LoadSoundMem("result.ogg", 3, -1);

  State = ResultOpening;
  MaskSize = 0;
  ChangeVolumeSoundMem(kResultVolume, ResultSound);
  PlaySoundMem(ResultSound, DX_PLAYTYPE_LOOP, 1);

  CancelButton.Initialize(this);
  CancelButton.X = 480;
  CancelButton.Y = 320;
  CancelButton.Width = 128;
  CancelButton.Height = 128;
  // Both buttons borrow PeachGraph, so it must be loaded before this point, and Finalize deletes
  // it once.
  CancelButton.GraphHandle = PeachGraph;
  SendButton.Initialize(this);
  SendButton.X = 300;
  SendButton.Y = 300;
  SendButton.Width = 128;
  SendButton.Height = 128;
  SendButton.GraphHandle = PeachGraph;
  NameBox.X = 80;
  NameBox.Y = 350;
  NameBox.Width = 200;
}

// Everything goes, as every game ends here and loads these afresh.
void S_Result::Finalize() {
  StopSoundMem(ResultSound);
  DeleteSoundMem(ResultSound);
  DeleteGraph(MaskScreen);
  for (int graph : DigitGraph) DeleteGraph(graph);
  for (int graph : {PeachGraph, ResultGraph, MaskGraph, LabelGraph, BoardGraph}) DeleteGraph(graph);
}

void S_Result::Update() {
  Step();
  ComposeIris(MaskScreen, MaskGraph, MaskSize);
}

void S_Result::Step() {
  switch (State) {
    case ResultOpening:
      MaskSize += kIrisStep;
      if (MaskSize >= kIrisOpen) State = IsScoreAttack() ? ResultNameEntry : ResultMatch;
      break;
    case ResultNameEntry:
      // The box first, so that a click on the button takes what was typed without Enter.
      NameBox.Update();
      if (SendButton.IsClickedOnce()) {
        if (NameBox.Length() == 0) {
          State = ResultSendFailed;
        } else {
          State = ResultSending;
          SendButton.Enabled = false;
          CancelButton.Enabled = false;
        }
      } else if (CancelButton.IsClickedOnce()) {
        State = ResultClosing;
      }
      break;
    case ResultMatch:
    case ResultSent:
      if (getMouseLeftPressOnce()) State = ResultClosing;
      break;
    case ResultSending:
      // Blocks; the frame on screen meanwhile is the one with the sending panel.
      if (PostScore(Settings.Ranking, ResultPeachNum[0], NameBox.GetText()) == 0) {
        SendReplay(Settings.Ranking, NameBox.GetText());
        State = ResultSent;
      } else {
        State = ResultSendFailed;
        CancelButton.Enabled = true;
      }
      break;
    case ResultSendFailed:
      if (CancelButton.IsClickedOnce()) {
        State = ResultNameEntry;
        SendButton.Enabled = true;
      }
      break;
    case ResultClosing:
      MaskSize -= kIrisStep;
      if (MaskSize <= 0) SceneChanger->ChangeScene(eScene_Start);
      break;
  }
}

void S_Result::Draw() {
  BaseScene::Draw();
  DrawGraph(0, 0, ResultGraph, 0);
  DrawScoreLine(ResultPeachNum[0], 220, 1);

  if (IsScoreAttack()) {
    NameBox.Draw();
    DrawString(80, 320, "名前", MessageColour(), White());
    SendButton.Draw();
    DrawString(SendButton.X + 10, SendButton.Y + 50, "スコア送信", CaptionColour(), White());
  } else {
    const MatchVerdict verdict = JudgeMatch(ResultPeachNum[0], ResultPeachNum[1]);
    DrawString(150, 120, verdict.Text, GetColor(verdict.Red, verdict.Green, verdict.Blue));
    DrawScoreLine(ResultPeachNum[1], 320, 2);
    if (ResultLinkLost) {
      const int width = GetDrawStringWidth(kLinkLostNote, static_cast<int>(std::strlen(kLinkLostNote)));
      DrawString((640 - width) / 2, kLinkLostNoteY, kLinkLostNote, MessageColour(), White());
    }
  }

  DrawMessagePanel();

  // Above the panel, so that the way back stays visible after a failed send.
  if (IsScoreAttack()) {
    CancelButton.Draw();
    DrawString(CancelButton.X + 15, CancelButton.Y + 50, "キャンセル", CaptionColour(), White());
  }

  ApplyIris(MaskScreen);
}

void S_Result::DrawMessagePanel() const {
  struct Line {
    int Y;
    const char* Text;
  };
  const Line sending[] = {{180, "スコアを送信しています..."}};
  const Line sent[] = {{180, "スコアを送信しました。"}};
  const Line failed[] = {{150, "スコアの送信に失敗しました。"},
                         {200, "・インターネット接続を確認してください。"},
                         {250, "・長さが０の名前は登録できません。"}};
  const Line* lines = nullptr;
  int count = 0;
  if (State == ResultSending) {
    lines = sending;
    count = 1;
  } else if (State == ResultSent) {
    lines = sent;
    count = 1;
  } else if (State == ResultSendFailed) {
    lines = failed;
    count = 3;
  }
  // The other states have no message, and lines is still null for them.
  if (count == 0) return;

  // Darkens the whole scene with half-transparent black. The blend mode must be put back
  // afterwards, or the board and all later drawing would be translucent too.
  SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
  DrawBox(0, 0, 640, 480, GetColor(0, 0, 0), 1);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  DrawExtendGraph(84, 64, 556, 316, BoardGraph, 1);
  for (int i = 0; i < count; ++i)
    DrawString(120, lines[i].Y, lines[i].Text, MessageColour(), White());
}

// Right-aligned digit pictures with the last digit at x 290, the player marker and the two
// caption pieces. Counts of nine or ten digits grow to the left over the caption; a
// negative count gets a minus bar before its first digit.
void S_Result::DrawScoreLine(int value, int y, int marker) const {
  // Widened before the sign is flipped, because the lowest int has no positive counterpart in int.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  int x = kLastDigitX;
  // Runs at least once, so 0 still shows a digit. For 305 it draws 5 at x 290, 0 at 270 and 3 at
  // 250, leaving x at 230, where the minus bar of -305 goes.
  do {
    const int digit = static_cast<int>(magnitude % 10);
    DrawExtendGraph(x, y, x + kDigitWidth, y + kDigitHeight, DigitGraph[digit], 1);
    magnitude /= 10;
    x -= kDigitWidth;
  } while (magnitude > 0);
  if (value < 0) {
    DrawBox(x + 3, y + 17, x + kDigitWidth - 3, y + 23, MessageColour(), 1);
  }

  DrawExtendGraph(70, y, 90, y + kDigitHeight, DigitGraph[marker], 1);
  DrawRectExtendGraph(90, y, 140, y + kDigitHeight, 0, 48, 30, 16, LabelGraph, 1);
  DrawRectExtendGraph(315, y, 420, y + kDigitHeight, 0, 32, 50, 16, LabelGraph, 1);
}

void S_Result::TraceFields(nlohmann::json& out) const {
  out["State"] = State;
  out["MaskSize"] = MaskSize;
  out["NameBox"] = {{"Text", NameBox.GetText()}, {"Active", NameBox.Active}};
  out["SendButton"] = {{"Enabled", SendButton.Enabled}};
  out["CancelButton"] = {{"Enabled", CancelButton.Enabled}};
  if (!IsScoreAttack()) {
    const MatchVerdict verdict = JudgeMatch(ResultPeachNum[0], ResultPeachNum[1]);
    out["Verdict"] = {{"Text", verdict.Text},
                      {"Colour", {verdict.Red, verdict.Green, verdict.Blue}}};
    if (ResultLinkLost) out["LinkLostNote"] = kLinkLostNote;
  }
}
