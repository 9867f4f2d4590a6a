# The computer opponent: its strengths, its mind and its game by the game's own rules, and
# whole matches of two computers; the practice match the lobby starts exists only in the
# build with online play, beside the other links.
list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/computer/ComputerGame.cpp
  ${CMAKE_SOURCE_DIR}/computer/ComputerMatch.cpp
  ${CMAKE_SOURCE_DIR}/computer/ComputerMind.cpp
  ${CMAKE_SOURCE_DIR}/computer/ComputerStrength.cpp
)
list(APPEND ORV_ONLINE_SOURCES
  ${CMAKE_SOURCE_DIR}/computer/PracticeMatch.cpp
)
