#include "scene/SceneMgr.h"

#include <nlohmann/json.hpp>

#include "platform/EventLog.h"

SceneMgr::SceneMgr(const GameSettings& settings, SceneFactory factory)
    : Settings(settings),
      Factory(factory),
      Scene(factory(eScene_Start, this, settings)),
      NextScene(eScene_None) {}

// The current scene is left alone: the program ends without finalising it, and the
// platform's shutdown releases what it holds.
SceneMgr::~SceneMgr() = default;

void SceneMgr::ChangeScene(eScene next) { NextScene = next; }

void SceneMgr::Initialize() { Scene->Initialize(); }

void SceneMgr::Finalize() {
  Scene->Finalize();
  delete Scene;
  Scene = nullptr;
}

void SceneMgr::Update() {
  if (NextScene != eScene_None) {
    const char* from = Scene->ClassName();
    Scene->Finalize();
    delete Scene;
    Scene = Factory(NextScene, this, Settings);
    NextScene = eScene_None;
    RecordEvent({{"type", "scene_change"}, {"from", from}, {"to", Scene->ClassName()}});
    Scene->Initialize();
  }
  Scene->Update();
}

void SceneMgr::Draw() { Scene->Draw(); }
