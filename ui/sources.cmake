list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/ui/Button.cpp
  ${CMAKE_SOURCE_DIR}/ui/DigitRow.cpp
  ${CMAKE_SOURCE_DIR}/ui/FallingImage.cpp
  ${CMAKE_SOURCE_DIR}/ui/ItemButton.cpp
  ${CMAKE_SOURCE_DIR}/ui/MenuContainer.cpp
  ${CMAKE_SOURCE_DIR}/ui/MessageBalloon.cpp
  ${CMAKE_SOURCE_DIR}/ui/PriceImages.cpp
  ${CMAKE_SOURCE_DIR}/ui/RotaButton.cpp
  ${CMAKE_SOURCE_DIR}/ui/TextBox.cpp
)
# The name entry types only in the build with online play.
list(APPEND ORV_ONLINE_SOURCES ${CMAKE_SOURCE_DIR}/ui/TextBoxEntry.cpp)
list(APPEND ORV_OFFLINE_SOURCES ${CMAKE_SOURCE_DIR}/ui/TextBoxEntryOffline.cpp)
