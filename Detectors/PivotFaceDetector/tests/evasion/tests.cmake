# Mask-rule detector tests: the detector alone over the test host, and the
# module creating it the way the host does.
set(EVASION_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  pivot_add_test(FaceEvasionDetectorTests
    SOURCES
      ${EVASION_TEST_DIR}/FaceEvasionDetectorTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/FaceEvasionDetector.cpp
    LIBS Pivot::TestHost Zel::Framework ZEL8::HostSdk)
  target_include_directories(FaceEvasionDetectorTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${EVASION_TEST_DIR})
endif()

if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  pivot_add_test(FaceEvasionModuleTests
    SOURCES ${EVASION_TEST_DIR}/FaceEvasionModuleTest.cpp
    LIBS Pivot::TestHost ZEL8::HostSdk ${CMAKE_DL_LIBS})
  target_include_directories(FaceEvasionModuleTests PRIVATE ${EVASION_TEST_DIR}/../module)
  add_dependencies(FaceEvasionModuleTests PivotFaceDetector)
endif()
