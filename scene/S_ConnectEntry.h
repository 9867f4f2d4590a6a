// The match lobby: host a direct match, apply to a host, meet in a relay room, or practise
// against the computer at a chosen strength; once the link is up the iris closes into the
// game scene, which plays the match.
#pragma once

#include "platform/Network.h"
#include "scene/BaseScene.h"
#include "scene/GameSettings.h"
#include "ui/Button.h"
#include "ui/IContainer.h"

enum LobbyStateValue {
  LobbyMenu = 0,
  LobbyHosting = 1,
  LobbyHostReady = 2,
  LobbyApplying = 3,
  LobbyFailed = 4,
  LobbyGuestReady = 5,
  LobbyOnlineConnecting = 6,
  LobbyOnlineWaiting = 7,
  LobbyStarting = 8,
  LobbyPracticeChoosing = 9,  // the three strengths of the computer
};

class S_ConnectEntry : public BaseScene, public IContainer {
 public:
  S_ConnectEntry(ISceneChanger* changer, const GameSettings& settings)
      : BaseScene(changer), Settings(settings) {}

  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;
  int GetX() const override { return 0; }
  int GetY() const override { return 0; }
  const char* ClassName() const override { return "S_ConnectEntry"; }
  void TraceFields(nlohmann::json& out) const override;

 private:
  const GameSettings& Settings;  // the direct link's port and the relay's address
  void UpdateMenu();
  void UpdateHosting();
  void UpdateHostReady();
  void UpdateApplying();
  void UpdateGuestReady();
  void UpdateOnlineConnecting();
  void UpdateOnlineWaiting();
  void UpdatePracticeChoosing();
  void UpdateStarting();
  void BeginHosting();
  void DrawStateTexts() const;

  IPDATA MyAddress{};
  Button AcceptButton;
  Button ApplyButton;
  Button OnlineButton;
  Button CancelButton;
  Button PracticeButton;
  Button StrengthButtons[3];  // by ComputerLevel
  int PeachGraph{};
  int TitleGraph{};
  int BoardGraph{};
  int MaskGraph{};
  int MaskScreen{};
  float SpinAngle{};
  int MaskSize{};
  int LobbyState{};
  int PracticeLevel{-1};  // the strength chosen for a practice, -1 for a match with a person
};
