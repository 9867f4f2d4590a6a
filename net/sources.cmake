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
  ${CMAKE_SOURCE_DIR}/net/RelayLinkNone.cpp
  ${CMAKE_SOURCE_DIR}/net/LinkWatch.cpp
  ${CMAKE_SOURCE_DIR}/net/PostScore.cpp
)
list(APPEND ORV_OFFLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/PostScoreOffline.cpp
)
