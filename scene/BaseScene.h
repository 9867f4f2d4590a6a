// Base of every scene.
//
// Scenes are allocated zero-filled, so a field that neither the constructor nor
// Initialize sets reads 0; fields also carry {} initialisers to say so in the code.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>

#include "scene/ISceneChanger.h"
#include "scene/Task.h"

class BaseScene : public Task {
 public:
  explicit BaseScene(ISceneChanger* changer) : SceneChanger(changer) {}

  static void* operator new(std::size_t size);
  static void operator delete(void* memory) noexcept;

  void Finalize() override;
  void Update() override {}
  void Draw() override;

  // The class name and the fields the headless trace shows for this scene.
  virtual const char* ClassName() const = 0;
  virtual void TraceFields(nlohmann::json& out) const;

 protected:
  int GraphHandle{};
  ISceneChanger* SceneChanger{};
};
