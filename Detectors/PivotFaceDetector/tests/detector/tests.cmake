# Face detector tests. The detector runs inside a copy of the module placed in
# scripted/ beside a scripted libFaceKitAdapterGpu.so, so the module finds the
# scripted adapter the way it finds the real one (its RUNPATH $ORIGIN, or the
# sanitizer builds' look beside the module).
set(DETECTOR_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DETECTOR_SCRIPTED_DIR ${CMAKE_BINARY_DIR}/scripted)

if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  pkg_check_modules(SCRIPTED_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  add_library(ScriptedFaceKitAdapter SHARED ${DETECTOR_TEST_DIR}/scripted/ScriptedAdapter.cpp)
  target_include_directories(ScriptedFaceKitAdapter PUBLIC ${DETECTOR_TEST_DIR}/scripted)
  target_link_libraries(ScriptedFaceKitAdapter PUBLIC VAZiridor::Types PRIVATE PkgConfig::SCRIPTED_TURBOJPEG)
  set_target_properties(ScriptedFaceKitAdapter PROPERTIES
    OUTPUT_NAME FaceKitAdapterGpu
    LIBRARY_OUTPUT_DIRECTORY ${DETECTOR_SCRIPTED_DIR})

  add_custom_command(
    OUTPUT ${DETECTOR_SCRIPTED_DIR}/PivotFaceDetector.so
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DETECTOR_SCRIPTED_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:PivotFaceDetector> ${DETECTOR_SCRIPTED_DIR}/PivotFaceDetector.so
    DEPENDS PivotFaceDetector
    COMMENT "Module beside the scripted adapter")
  add_custom_target(ScriptedDetectorFolder DEPENDS ${DETECTOR_SCRIPTED_DIR}/PivotFaceDetector.so ScriptedFaceKitAdapter)

  pivot_add_test(DetectorTests
    SOURCES
      ${DETECTOR_TEST_DIR}/DetectorTest.cpp
      ${DETECTOR_TEST_DIR}/DetectorSettingsTest.cpp
      ${DETECTOR_TEST_DIR}/DetectorEventsTest.cpp
    LIBS Pivot::TestHost ZEL8::HostSdk ScriptedFaceKitAdapter opencv_imgcodecs ${CMAKE_DL_LIBS})
  target_include_directories(DetectorTests PRIVATE ${DETECTOR_TEST_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/../tests/module)
  target_compile_definitions(DetectorTests PRIVATE PIVOT_SCRIPTED_DIR="${DETECTOR_SCRIPTED_DIR}")
  add_dependencies(DetectorTests ScriptedDetectorFolder)

  pivot_add_test(DetectorStatisticsTests
    SOURCES ${DETECTOR_TEST_DIR}/DetectorStatisticsTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/DetectorStatistics.cpp
    LIBS Pivot::TestHost ZEL8::HostSdk VAZiridor::Types)
  target_include_directories(DetectorStatisticsTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()

# Over the real adapter and SDK stand-in in lib/, on the generated clip.
if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  find_package(OpenCV REQUIRED COMPONENTS videoio)
  pivot_add_test(DetectorEndToEndTests
    SOURCES ${DETECTOR_TEST_DIR}/DetectorEndToEndTest.cpp ${DETECTOR_TEST_DIR}/HostThreadsTest.cpp
    LIBS Pivot::TestHost ZEL8::HostSdk opencv_videoio opencv_imgcodecs ${CMAKE_DL_LIBS})
  target_include_directories(DetectorEndToEndTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../tests/module)
  add_dependencies(DetectorEndToEndTests PivotFaceDetector FaceKitAdapterGpu)
endif()
