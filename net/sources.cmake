list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/net/HttpReplyStatus.cpp
  ${CMAKE_SOURCE_DIR}/net/LinkState.cpp
  ${CMAKE_SOURCE_DIR}/net/RankingServer.cpp
  ${CMAKE_SOURCE_DIR}/net/ScoreRequest.cpp
)
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/DirectLink.cpp
  ${CMAKE_SOURCE_DIR}/net/LinkLayer.cpp
  ${CMAKE_SOURCE_DIR}/net/MatchBlockBytes.cpp
  ${CMAKE_SOURCE_DIR}/net/LinkWatch.cpp
  ${CMAKE_SOURCE_DIR}/net/PostScore.cpp
)
list(APPEND ORV_OFFLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/LinkLayerOffline.cpp
  ${CMAKE_SOURCE_DIR}/net/PostScoreOffline.cpp
)

# The relay client and the match connection (online build only).
list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/net/RelayEndpoint.cpp
)
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/relay/JString.cpp
  ${CMAKE_SOURCE_DIR}/net/relay/LitePeer.cpp
  ${CMAKE_SOURCE_DIR}/net/relay/NetworkListener.cpp
  ${CMAKE_SOURCE_DIR}/net/relay/Object.cpp
  ${CMAKE_SOURCE_DIR}/net/relay/RelayLink.cpp
)
set(ORVESSA_RELAY_ENDPOINT "127.0.0.1:5058" CACHE STRING
  "Relay name server the online build connects to (HOST:PORT); --relay overrides it")
set(ORVESSA_RELAY_APP_ID "7c0e6d2f-a41b-4c73-b0e5-3f98d16a2c40" CACHE STRING
  "Application id the online build presents to the relay")
set_source_files_properties(${CMAKE_SOURCE_DIR}/net/RelayEndpoint.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORVESSA_RELAY_ENDPOINT=\"${ORVESSA_RELAY_ENDPOINT}\"")
set_source_files_properties(${CMAKE_SOURCE_DIR}/net/relay/NetworkListener.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORVESSA_RELAY_APP_ID=\"${ORVESSA_RELAY_APP_ID}\"")
