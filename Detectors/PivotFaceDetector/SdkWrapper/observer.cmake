# The observer: stream, frame push, result queue and per-face estimations.
# Its sources join FaceKitAdapterCore (the engines hold its BatchObserver),
# which then needs the frame converters.
pivot_require_targets("The adapter's observer" FaceKitAdapterCore FaceKitAdapterConvert)
target_sources(FaceKitAdapterCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BatchObserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnginesStreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Observer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Estimations.cpp)
target_link_libraries(FaceKitAdapterCore PUBLIC FaceKitAdapterConvert)
if(EXISTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/observer/observer-tests.cmake)
  list(APPEND ADAPTER_TEST_FRAGMENTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/observer/observer-tests.cmake)
endif()
