# Tests of the adapter core: value wrappers, SDK log routing and shared engines.
set(ADAPTER_CORE_TESTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/adapter-core)

pivot_add_test(AdapterCoreTypesTest
  SOURCES ${ADAPTER_CORE_TESTS}/TypesImplTest.cpp
  LIBS FaceKitAdapterCore)

# The engines hold the observer side's BatchObserver; until that exists the
# tests build the engines against a counting stand-in.
if(TARGET Pivot::TestHost)
  set(ADAPTER_CORE_ENGINES_SOURCES
    ${ADAPTER_CORE_TESTS}/EnginesTest.cpp
    ${ADAPTER_CORE_TESTS}/SdkFakes.cpp)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/SdkWrapper/BatchObserver.h)
    list(APPEND ADAPTER_CORE_ENGINES_SOURCES ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/SdkWrapper/Engines.cpp)
  endif()
  pivot_add_test(AdapterCoreEnginesTest
    SOURCES ${ADAPTER_CORE_ENGINES_SOURCES}
    LIBS FaceKitAdapterCore Pivot::TestHost Boost::filesystem fmt::fmt)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/SdkWrapper/BatchObserver.h)
    target_include_directories(AdapterCoreEnginesTest BEFORE PRIVATE ${ADAPTER_CORE_TESTS}/stub)
  endif()
endif()
