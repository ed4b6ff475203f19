# Face search through the module's exports, as the host calls them.
if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  set(SEARCH_TEST_DIR ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/search)
  pivot_add_test(FaceSearchModuleTests
    SOURCES ${SEARCH_TEST_DIR}/FaceSearchModuleTest.cpp ${SEARCH_TEST_DIR}/TsanSuppressions.cpp
    LIBS Pivot::TestHost ZEL8::HostSdk ${CMAKE_DL_LIBS})
  target_include_directories(FaceSearchModuleTests PRIVATE
    ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/module)
  add_dependencies(FaceSearchModuleTests PivotFaceDetector)
  if(TARGET FaceKitAdapterGpu)
    add_dependencies(FaceSearchModuleTests FaceKitAdapterGpu)
  endif()
endif()
