#include "scene/S_Start.h"
#include "scene/SceneMgr.h"

BaseScene* CreateScene(eScene id, ISceneChanger* changer) {
  switch (id) {
    default:
      return new S_Start(changer);
  }
}

const char* SceneClassName(eScene id) {
  static const char* const names[] = {"S_Start", "S_Game", "S_Result", "S_ConnectEntry"};
  return id >= eScene_Start && id < eScene_None ? names[id] : "";
}
