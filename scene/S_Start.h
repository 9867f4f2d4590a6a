// The title scene: the title picture under falling peaches, then the three spinning mode
// buttons, and the iris that closes into a score-attack game.
#pragma once

#include "scene/BaseScene.h"
#include "ui/FallingImage.h"
#include "ui/IContainer.h"
#include "ui/RotaButton.h"

// The title's pictures: its backdrop, iris mask and falling peach (the buttons' too).
inline constexpr const char* kTitlePicture = "Graph/タイトル.png";
inline constexpr const char* kTitleMaskPicture = "Graph/MomoMask.png";
inline constexpr const char* kTitlePeachPicture = "もも2.png";

enum TitleStateValue {
  TitleWaiting = 0,
  TitleMenu = 1,
  TitleStarting = 2,
};

class S_Start : public BaseScene, public IContainer {
 public:
  explicit S_Start(ISceneChanger* changer);

  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;
  int GetX() const override { return 0; }
  int GetY() const override { return 0; }
  const char* ClassName() const override { return "S_Start"; }
  void TraceFields(nlohmann::json& out) const override;

 private:
  enum ModeButton { ScoreAttackButton = 0, MatchButton = 1, BackButton = 2 };

  void UpdateMenu();
  void HideModeButtons();

  FallingImage FallingImages[10];
  int TitleGraph{};
  int PeachGraph{};
  int MaskGraph{};
  int MaskScreen{};
  int Brightness{};
  int MaskSize{};
  RotaButton ModeButtons[3];
  int TitleState{};
  int TitleSound{};
};
