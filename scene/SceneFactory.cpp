/*
 * Maps scene identifiers to new scene objects, which SceneMgr later deletes, and to class names.
 */
#include "scene/LobbyScene.h"
#include "scene/S_Game.h"
#include "scene/S_Result.h"
#include "scene/S_Start.h"
#include "scene/SceneMgr.h"

BaseScene* CreateScene(eScene id, ISceneChanger* changer, const GameSettings& settings) {
  switch (id) {
    case eScene_Game:
      return new S_Game(changer, settings);
    case eScene_Result:
      return new S_Result(changer, settings);
    case eScene_ConnectEntry:
      // A null lobby falls through to the title.
      if (BaseScene* lobby = CreateLobbyScene(changer, settings)) return lobby;
      break;
    default:
      break;
  }
  return new S_Start(changer);
}

const char* SceneClassName(eScene id) {
  // Indexed by identifier, so the order must follow eScene, with eScene_None after the last.
  static const char* const names[] = {"S_Start", "S_Game", "S_Result", "S_ConnectEntry"};
  return id >= eScene_Start && id < eScene_None ? names[id] : "";
}
