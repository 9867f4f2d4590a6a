list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/app/CommandLine.cpp
  ${CMAKE_SOURCE_DIR}/app/FrameLoop.cpp
  ${CMAKE_SOURCE_DIR}/app/InputScript.cpp
  ${CMAKE_SOURCE_DIR}/app/StartupSettings.cpp
  ${CMAKE_SOURCE_DIR}/app/TraceWriter.cpp
)
