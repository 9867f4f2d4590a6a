# The relay client and the match connection (online build only); the endpoint setting is
# parsed by both builds.
list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/net/relay/RelayEndpoint.cpp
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
set_source_files_properties(${CMAKE_SOURCE_DIR}/net/relay/RelayEndpoint.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORVESSA_RELAY_ENDPOINT=\"${ORVESSA_RELAY_ENDPOINT}\"")
