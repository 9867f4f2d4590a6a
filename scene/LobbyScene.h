// The match lobby (S_ConnectEntry) exists only in the build with online play. Each build
// links one side: LobbyScene.cpp, or LobbySceneOffline.cpp in the build without it.
#pragma once

#include "scene/BaseScene.h"
#include "scene/GameSettings.h"
#include "scene/ISceneChanger.h"

// Whether this build has the lobby.
bool HasLobbyScene();
// A new lobby scene; null in the build without one.
BaseScene* CreateLobbyScene(ISceneChanger* changer, const GameSettings& settings);
