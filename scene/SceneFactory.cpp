#include "scene/S_Game.h"
#include "scene/S_Result.h"
#include "scene/S_Start.h"
#include "scene/SceneMgr.h"
#if ORVESSA_ONLINE
#include "scene/S_ConnectEntry.h"
#endif

BaseScene* CreateScene(eScene id, ISceneChanger* changer) {
  switch (id) {
    case eScene_Game:
      return new S_Game(changer);
    case eScene_Result:
      return new S_Result(changer);
#if ORVESSA_ONLINE
    case eScene_ConnectEntry:
      return new S_ConnectEntry(changer);
#endif
    default:
      return new S_Start(changer);
  }
}

const char* SceneClassName(eScene id) {
  static const char* const names[] = {"S_Start", "S_Game", "S_Result", "S_ConnectEntry"};
  return id >= eScene_Start && id < eScene_None ? names[id] : "";
}
