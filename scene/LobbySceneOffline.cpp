#include "scene/LobbyScene.h"

// The build without online play has no lobby: the title's match button leads nowhere.
bool HasLobbyScene() { return false; }

BaseScene* CreateLobbyScene(ISceneChanger*, const GameSettings&) { return nullptr; }
