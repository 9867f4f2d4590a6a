// Owns the current scene and carries out scene changes at the start of the next update.
#pragma once

#include "scene/BaseScene.h"
#include "scene/GameSettings.h"
#include "scene/ISceneChanger.h"
#include "scene/Task.h"

// Makes the scene object for an identifier; the scenes that need the settings keep a
// reference to them.
using SceneFactory = BaseScene* (*)(eScene id, ISceneChanger* changer, const GameSettings& settings);

// The game's scenes; defined beside them. An identifier without a scene in this build
// makes the title scene.
BaseScene* CreateScene(eScene id, ISceneChanger* changer, const GameSettings& settings);

class SceneMgr : public ISceneChanger, Task {
 public:
  // settings must outlive the manager: every scene it creates reads them.
  explicit SceneMgr(const GameSettings& settings, SceneFactory factory = CreateScene);
  ~SceneMgr() override;

  void ChangeScene(eScene next) override;
  void Initialize() override;
  void Finalize() override;
  void Update() override;
  void Draw() override;

  const BaseScene& Current() const { return *Scene; }
  eScene Pending() const { return NextScene; }

 private:
  const GameSettings& Settings;
  SceneFactory Factory;
  BaseScene* Scene;
  eScene NextScene;
};

// The class name of the scene CreateScene makes for an identifier.
const char* SceneClassName(eScene id);
