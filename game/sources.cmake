list(APPEND ORV_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/game/AttackFacilities.cpp
  ${CMAKE_SOURCE_DIR}/game/BoostFacilities.cpp
  ${CMAKE_SOURCE_DIR}/game/FacilityList.cpp
  ${CMAKE_SOURCE_DIR}/game/FieldSpec.cpp
  ${CMAKE_SOURCE_DIR}/game/PlayerField.cpp
  ${CMAKE_SOURCE_DIR}/game/PlayerFieldTrace.cpp
  ${CMAKE_SOURCE_DIR}/game/ProductionFacilities.cpp
)
