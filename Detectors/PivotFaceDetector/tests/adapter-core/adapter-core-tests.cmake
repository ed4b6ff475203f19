# Tests of the adapter core: value wrappers, SDK log routing and shared engines.
set(ADAPTER_CORE_TESTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/adapter-core)

pivot_add_test(AdapterCoreTypesTest
  SOURCES ${ADAPTER_CORE_TESTS}/TypesImplTest.cpp
  LIBS FaceKitAdapterCore)

# The engines hold the observer side's BatchObserver by value. Without the
# observer side the tests build the engines against a counting stand-in; with
# only part of it (its header but not its sources in the core library) they
# cannot link and are left out.
set(ADAPTER_CORE_ENGINES_TESTABLE OFF)
set(ADAPTER_CORE_ENGINES_STUB OFF)
get_target_property(ADAPTER_CORE_LIB_SOURCES FaceKitAdapterCore SOURCES)
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/SdkWrapper/BatchObserver.h)
  set(ADAPTER_CORE_ENGINES_TESTABLE ON)
  set(ADAPTER_CORE_ENGINES_STUB ON)
elseif(ADAPTER_CORE_LIB_SOURCES MATCHES "BatchObserver\\.cpp")
  set(ADAPTER_CORE_ENGINES_TESTABLE ON)
endif()

function(adapter_core_engines_test name)
  set(sources ${ARGN} ${ADAPTER_CORE_TESTS}/SdkFakes.cpp)
  if(ADAPTER_CORE_ENGINES_STUB)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/SdkWrapper/Engines.cpp)
  endif()
  pivot_add_test(${name} SOURCES ${sources} LIBS FaceKitAdapterCore Pivot::TestHost Boost::filesystem fmt::fmt)
  if(ADAPTER_CORE_ENGINES_STUB AND TARGET ${name})
    target_include_directories(${name} BEFORE PRIVATE ${ADAPTER_CORE_TESTS}/stub)
  endif()
endfunction()

if(TARGET Pivot::TestHost AND ADAPTER_CORE_ENGINES_TESTABLE)
  adapter_core_engines_test(AdapterCoreEnginesTest ${ADAPTER_CORE_TESTS}/EnginesTest.cpp)
endif()

# SDK log routing (each case in a forked child) and the engines in file mode.
if(TARGET Pivot::TestHost AND ADAPTER_CORE_ENGINES_TESTABLE)
  adapter_core_engines_test(AdapterCoreLoggerTest ${ADAPTER_CORE_TESTS}/SdkLoggerTest.cpp)
endif()
