list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/app/CommandLine.cpp
  ${CMAKE_SOURCE_DIR}/app/FrameLoop.cpp
  ${CMAKE_SOURCE_DIR}/app/GameMain.cpp
  ${CMAKE_SOURCE_DIR}/app/HeadlessFiles.cpp
  ${CMAKE_SOURCE_DIR}/app/InputScript.cpp
  ${CMAKE_SOURCE_DIR}/app/ReplayFile.cpp
  ${CMAKE_SOURCE_DIR}/app/StartupSettings.cpp
  ${CMAKE_SOURCE_DIR}/app/TraceWriter.cpp
)
# The frame loop's link steps and shutdown differ between the builds.
list(APPEND ORV_ONLINE_SOURCES ${CMAKE_SOURCE_DIR}/app/FrameSteps.cpp)
list(APPEND ORV_OFFLINE_SOURCES ${CMAKE_SOURCE_DIR}/app/FrameStepsOffline.cpp)
