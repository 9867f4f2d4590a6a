/*
 * Creates the lobby on the heap, passing changer and settings through.
 */
#include "scene/LobbyScene.h"

#include "scene/S_ConnectEntry.h"

bool HasLobbyScene() { return true; }

BaseScene* CreateLobbyScene(ISceneChanger* changer, const GameSettings& settings) {
  return new S_ConnectEntry(changer, settings);
}
