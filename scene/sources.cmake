list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/scene/BaseScene.cpp
  ${CMAKE_SOURCE_DIR}/scene/GameSceneAssets.cpp
  ${CMAKE_SOURCE_DIR}/scene/FinishedReplay.cpp
  ${CMAKE_SOURCE_DIR}/scene/Iris.cpp
  ${CMAKE_SOURCE_DIR}/scene/ReplayFeed.cpp
  ${CMAKE_SOURCE_DIR}/scene/ReplayGame.cpp
  ${CMAKE_SOURCE_DIR}/scene/ReplayRecorder.cpp
  ${CMAKE_SOURCE_DIR}/scene/ResultLinkLost.cpp
  ${CMAKE_SOURCE_DIR}/scene/ResultPeachNum.cpp
  ${CMAKE_SOURCE_DIR}/scene/SceneFactory.cpp
  ${CMAKE_SOURCE_DIR}/scene/SceneMgr.cpp
  ${CMAKE_SOURCE_DIR}/scene/S_Game.cpp
  ${CMAKE_SOURCE_DIR}/scene/S_Result.cpp
  ${CMAKE_SOURCE_DIR}/scene/S_Start.cpp
)
# The lobby exists only in the build with online play.
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/scene/LobbyScene.cpp
  ${CMAKE_SOURCE_DIR}/scene/S_ConnectEntry.cpp
)
list(APPEND ORV_OFFLINE_SOURCES ${CMAKE_SOURCE_DIR}/scene/LobbySceneOffline.cpp)
