# The match link: the match block, the link layer over its transports, the direct TCP
# link and its loss watch, the in-process link of a match against the computer; the
# offline build has a link layer that carries nothing.
list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/net/link/LinkState.cpp
  ${CMAKE_SOURCE_DIR}/net/link/LocalLink.cpp
)
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/link/DirectLink.cpp
  ${CMAKE_SOURCE_DIR}/net/link/LinkLayer.cpp
  ${CMAKE_SOURCE_DIR}/net/link/MatchBlockBytes.cpp
  ${CMAKE_SOURCE_DIR}/net/link/LinkWatch.cpp
)
list(APPEND ORV_OFFLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/link/LinkLayerOffline.cpp
)
