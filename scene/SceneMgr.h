// Owns the current scene and carries out scene changes at the start of the next update.
#pragma once

#include "scene/BaseScene.h"
#include "scene/ISceneChanger.h"
#include "scene/Task.h"

class SceneMgr : public ISceneChanger, Task {
 public:
  SceneMgr();
  ~SceneMgr() override;

  void ChangeScene(eScene next) override;
  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;

  const BaseScene& Current() const { return *Scene; }
  eScene Pending() const { return NextScene; }

 private:
  BaseScene* Scene;
  eScene NextScene;
};

// The scene object for an identifier; defined beside the scenes.
BaseScene* CreateScene(eScene id, ISceneChanger* changer);
// The class name of the scene CreateScene makes for an identifier.
const char* SceneClassName(eScene id);
