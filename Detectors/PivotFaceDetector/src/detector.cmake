# The face detector "PivotFaceDetector": frame processing and tracks, settings,
# events and target lists, statistics.
find_package(fmt REQUIRED)

list(APPEND MODULE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Detector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetectorAdjuster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetectorEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetectorStatistics.cpp)
list(APPEND MODULE_LIBS Zel::Framework fmt::fmt)
list(APPEND MODULE_TEST_FRAGMENTS ${CMAKE_CURRENT_LIST_DIR}/../tests/detector/tests.cmake)
