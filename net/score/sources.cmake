# Score submission: the request bytes, the ranking server's address and the sends of the
# score and its replay, which the offline build replaces with ones that always fail.
list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/net/score/HttpReplyStatus.cpp
  ${CMAKE_SOURCE_DIR}/net/score/RankingServer.cpp
  ${CMAKE_SOURCE_DIR}/net/score/ScoreRequest.cpp
)
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/score/PostReplay.cpp
  ${CMAKE_SOURCE_DIR}/net/score/PostScore.cpp
  ${CMAKE_SOURCE_DIR}/net/score/RequestExchange.cpp
)
list(APPEND ORV_OFFLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/score/PostReplayOffline.cpp
  ${CMAKE_SOURCE_DIR}/net/score/PostScoreOffline.cpp
)
