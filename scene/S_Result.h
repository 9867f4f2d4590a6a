// The result scene: the final count, then either the name entry that sends a score-attack
// result to the ranking server, or the verdict of a match. Returns to the title.
#pragma once

#include "scene/BaseScene.h"
#include "scene/GameSettings.h"
#include "ui/Button.h"
#include "ui/IContainer.h"
#include "ui/TextBox.h"

enum ResultStateValue {
  ResultOpening = 0,
  ResultNameEntry = 1,
  ResultMatch = 2,
  ResultSending = 3,
  ResultSent = 4,
  ResultSendFailed = 5,
  ResultClosing = 6,
};

// How a match ended, from this program's side.
struct MatchVerdict {
  const char* Text;
  int Red, Green, Blue;
};
MatchVerdict JudgeMatch(int mine, int theirs);

class S_Result : public BaseScene, public IContainer {
 public:
  S_Result(ISceneChanger* changer, const GameSettings& settings)
      : BaseScene(changer), Settings(settings) {}

  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;
  int GetX() const override { return 0; }
  int GetY() const override { return 0; }
  const char* ClassName() const override { return "S_Result"; }
  void TraceFields(nlohmann::json& out) const override;

 private:
  const GameSettings& Settings;  // the ranking server
  void Step();
  void DrawScoreLine(int value, int y, int marker) const;
  void DrawMessagePanel() const;
  bool IsScoreAttack() const;

  int DigitGraph[10]{};
  int PeachGraph{};
  int ResultGraph{};
  int MaskGraph{};
  int MaskScreen{};
  int LabelGraph{};
  int BoardGraph{};
  int MaskSize{};
  int ResultSound{};
  Button SendButton;
  Button CancelButton;
  TextBox NameBox;
  int State{};
};
