# The game code above the platform layer comes in two builds: with online play and without
# it. Each folder lists its files in sources.cmake, appending to ORV_COMMON_SOURCES, or to
# ORV_ONLINE_SOURCES and ORV_OFFLINE_SOURCES for the two sides of a backend that differs
# between the builds (PostScore.cpp and PostScoreOffline.cpp,
# for example). The common files compile once.
set(ORV_COMMON_SOURCES)
set(ORV_ONLINE_SOURCES)
set(ORV_OFFLINE_SOURCES)
foreach(folder input game computer ui scene net app)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${folder}/sources.cmake")
    include("${CMAKE_SOURCE_DIR}/${folder}/sources.cmake")
  endif()
endforeach()

add_library(orv_game_common OBJECT ${ORV_COMMON_SOURCES})
target_include_directories(orv_game_common PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orv_game_common PUBLIC orv_base orv_wire orv_platform nlohmann_json::nlohmann_json)

function(orvessa_game_library name online)
  if(online)
    add_library(${name} STATIC ${ORV_ONLINE_SOURCES})
  else()
    add_library(${name} STATIC ${ORV_OFFLINE_SOURCES})
  endif()
  # Takes in the common objects and passes on their include paths and libraries.
  target_link_libraries(${name} PUBLIC orv_game_common)
  if(online AND TARGET orv_relay_transport)
    target_link_libraries(${name} PUBLIC orv_relay_transport)
  endif()
endfunction()

add_subdirectory("${CMAKE_SOURCE_DIR}/net/wire")
add_subdirectory("${CMAKE_SOURCE_DIR}/net/transport")
orvessa_game_library(orv_game_online 1)
orvessa_game_library(orv_game_offline 0)
