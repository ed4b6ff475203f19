# The observer: stream, frame push, result queue and per-face estimations.
# Its sources join FaceKitAdapterCore (the engines hold its BatchObserver),
# which then needs the frame converters.
if(TARGET FaceKitAdapterCore AND TARGET FaceKitAdapterConvert)
  target_sources(FaceKitAdapterCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BatchObserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnginesStreams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Observer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Estimations.cpp)
  target_link_libraries(FaceKitAdapterCore PUBLIC FaceKitAdapterConvert)
  # The adapter's CreateObserver constructs the observer only when it is built.
  target_compile_definitions(FaceKitAdapterCore INTERFACE PIVOT_ADAPTER_OBSERVER=1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/observer/observer-tests.cmake)
    list(APPEND ADAPTER_TEST_FRAGMENTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/observer/observer-tests.cmake)
  endif()
else()
  message(STATUS "Adapter observer left out: FaceKitAdapterCore or FaceKitAdapterConvert is missing")
endif()
