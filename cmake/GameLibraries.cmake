# The game code above the platform layer: one library per folder, each linking only the
# folders below it (the table at the end), so that an include reaching upward fails to
# build. Each folder lists its files in sources.cmake, appending to ORV_COMMON_SOURCES, or
# to ORV_ONLINE_SOURCES and ORV_OFFLINE_SOURCES for the two sides of a backend that differs
# between the builds with and without online play (PostScore.cpp and PostScoreOffline.cpp,
# for example). The common files compile once.
#
# A folder becomes the object library orv_<name> (its common files, with the folder's
# headers and what it links) and, where it has them, orv_<name>_online and
# orv_<name>_offline (one side's files). The two games' libraries, orv_game_online and
# orv_game_offline, gather every folder's common objects and their own side's.
add_subdirectory("${CMAKE_SOURCE_DIR}/net/wire")
add_subdirectory("${CMAKE_SOURCE_DIR}/net/transport")

# What both carriers of the match link share, a header only.
add_library(orv_net_match INTERFACE)
orv_expose_headers(orv_net_match net/match)

set(ORV_GAME_OBJECTS_ONLINE)
set(ORV_GAME_OBJECTS_OFFLINE)

# orv_game_folder(<folder> BELOW <libraries> [ONLINE_BELOW <libraries of the online side>])
# The online side is the only one that reaches the network (the ENet transport, the
# platform's connections): the build without online play links neither.
function(orv_game_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 FOLDER "" "" "BELOW;ONLINE_BELOW")
  string(REPLACE "/" "_" name "orv_${folder}")
  set(ORV_COMMON_SOURCES)
  set(ORV_ONLINE_SOURCES)
  set(ORV_OFFLINE_SOURCES)
  include("${CMAKE_SOURCE_DIR}/${folder}/sources.cmake")

  # Header-only where a folder has no common file: its sides still share its headers.
  if(ORV_COMMON_SOURCES)
    add_library(${name} OBJECT ${ORV_COMMON_SOURCES})
    target_link_libraries(${name} PUBLIC ${FOLDER_BELOW})
    list(APPEND ORV_GAME_OBJECTS_ONLINE ${name})
    list(APPEND ORV_GAME_OBJECTS_OFFLINE ${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${FOLDER_BELOW})
  endif()
  orv_expose_headers(${name} ${folder})

  foreach(side ONLINE OFFLINE)
    if(ORV_${side}_SOURCES)
      string(TOLOWER ${side} suffix)
      add_library(${name}_${suffix} OBJECT ${ORV_${side}_SOURCES})
      target_link_libraries(${name}_${suffix} PUBLIC ${name})
      if(side STREQUAL "ONLINE")
        target_link_libraries(${name}_${suffix} PUBLIC ${FOLDER_ONLINE_BELOW})
      endif()
      list(APPEND ORV_GAME_OBJECTS_${side} ${name}_${suffix})
    endif()
  endforeach()
  set(ORV_GAME_OBJECTS_ONLINE ${ORV_GAME_OBJECTS_ONLINE} PARENT_SCOPE)
  set(ORV_GAME_OBJECTS_OFFLINE ${ORV_GAME_OBJECTS_OFFLINE} PARENT_SCOPE)
endfunction()

# ---- The layers, lowest first; each folder links only folders listed before it ----
orv_game_folder(input     BELOW orv_platform)
orv_game_folder(game      BELOW orv_platform)
orv_game_folder(net/score BELOW orv_platform orv_wire ONLINE_BELOW orv_platform_network)
orv_game_folder(net/relay BELOW orv_net_match orv_wire orv_platform orv_base
                          ONLINE_BELOW orv_relay_transport)
orv_game_folder(net/link  BELOW orv_net_match orv_net_relay orv_platform nlohmann_json::nlohmann_json
                          ONLINE_BELOW orv_platform_network)
orv_game_folder(computer  BELOW orv_game orv_net_link orv_platform nlohmann_json::nlohmann_json)
# The shop menu holds the game scene, but only through ui/ShopScene.h, which the scene
# implements: ui reaches nothing of scene/.
orv_game_folder(ui        BELOW orv_input orv_game orv_platform orv_base)
orv_game_folder(scene     BELOW orv_ui orv_game orv_computer orv_input orv_net_link orv_net_relay
                                orv_net_score orv_platform nlohmann_json::nlohmann_json
                          ONLINE_BELOW orv_platform_network)
orv_game_folder(app       BELOW orv_scene orv_computer orv_net_link orv_net_relay orv_net_score
                                orv_input orv_platform orv_base nlohmann_json::nlohmann_json
                          ONLINE_BELOW orv_platform_network)

foreach(side online offline)
  string(TOUPPER ${side} upper)
  set(objects)
  foreach(library IN LISTS ORV_GAME_OBJECTS_${upper})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  add_library(orv_game_${side} STATIC ${objects})
  # The folders' include paths and libraries, for the programs and tests that link a game.
  target_link_libraries(orv_game_${side} INTERFACE ${ORV_GAME_OBJECTS_${upper}})
endforeach()
