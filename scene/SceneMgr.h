// Owns the current scene and carries out scene changes at the start of the next update.
#pragma once

#include "scene/BaseScene.h"
#include "scene/ISceneChanger.h"
#include "scene/Task.h"

// Makes the scene object for an identifier.
using SceneFactory = BaseScene* (*)(eScene id, ISceneChanger* changer);

// The game's scenes; defined beside them.
BaseScene* CreateScene(eScene id, ISceneChanger* changer);

class SceneMgr : public ISceneChanger, Task {
 public:
  explicit SceneMgr(SceneFactory factory = CreateScene);
  ~SceneMgr() override;

  void ChangeScene(eScene next) override;
  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;

  const BaseScene& Current() const { return *Scene; }
  eScene Pending() const { return NextScene; }

 private:
  SceneFactory Factory;
  BaseScene* Scene;
  eScene NextScene;
};

// The class name of the scene CreateScene makes for an identifier.
const char* SceneClassName(eScene id);
