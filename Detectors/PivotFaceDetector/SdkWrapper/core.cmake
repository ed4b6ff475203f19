# Adapter core: SDK log routing, value wrappers and the shared engines, with
# the framework's environment access. FaceKitAdapterCore is a static PIC
# library that the adapter links; the observer and searcher fragments add
# their own sources to it (target_sources) so their tests link one library.
pivot_require_targets("The adapter core" FaceEngine TrackEngine RiDezaz ZelSafeFramework)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread)
find_package(fmt REQUIRED)
set(ADAPTER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SdkLogger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TypesImpl.cpp
  # The engines hold the observer's result receiver by value (observer.cmake).
  ${CMAKE_CURRENT_LIST_DIR}/Engines.cpp)
add_library(FaceKitAdapterCore STATIC ${ADAPTER_CORE_SOURCES})
set_target_properties(FaceKitAdapterCore PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(FaceKitAdapterCore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(FaceKitAdapterCore
  PUBLIC VAZiridor::Types FaceEngine TrackEngine RiDezaz
  PRIVATE ZEL8::SafeFramework Boost::filesystem Boost::thread fmt::fmt)
list(APPEND ADAPTER_LIBS FaceKitAdapterCore)
list(APPEND ADAPTER_TEST_FRAGMENTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/adapter-core/adapter-core-tests.cmake)
