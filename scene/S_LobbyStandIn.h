// Holds the lobby's place in the scene flow until the match lobby exists: says so and
// returns to the title on a click.
#pragma once

#include "scene/BaseScene.h"

class S_LobbyStandIn : public BaseScene {
 public:
  explicit S_LobbyStandIn(ISceneChanger* changer) : BaseScene(changer) {}

  void Update() override;
  void Draw() override;
  // Named as the scene it stands in for, so scripts anchored to the lobby still line up.
  const char* ClassName() const override { return "S_ConnectEntry"; }
};
