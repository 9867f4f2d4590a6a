# Score submission: the request bytes, the ranking server's address and the send itself,
# which the offline build replaces with one that always fails.
list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/net/score/HttpReplyStatus.cpp
  ${CMAKE_SOURCE_DIR}/net/score/RankingServer.cpp
  ${CMAKE_SOURCE_DIR}/net/score/ScoreRequest.cpp
)
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/score/PostScore.cpp
)
list(APPEND ORV_OFFLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/net/score/PostScoreOffline.cpp
)
