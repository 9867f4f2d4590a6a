// The title scene.
#pragma once

#include "scene/BaseScene.h"
#include "ui/IContainer.h"

class S_Start : public BaseScene, public IContainer {
 public:
  explicit S_Start(ISceneChanger* changer) : BaseScene(changer) {}

  void Draw() override;
  int GetX() const override { return 0; }
  int GetY() const override { return 0; }
  const char* ClassName() const override { return "S_Start"; }
};
