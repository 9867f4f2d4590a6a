// What a scene may ask of its manager: the next scene.
#pragma once

#include "scene/eScene.h"

class ISceneChanger {
 public:
  virtual ~ISceneChanger() = 0;
  virtual void ChangeScene(eScene next) = 0;
};

inline ISceneChanger::~ISceneChanger() = default;
