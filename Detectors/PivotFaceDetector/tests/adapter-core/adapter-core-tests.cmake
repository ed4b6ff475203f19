# Tests of the adapter core: value wrappers, SDK log routing and shared engines.
set(ADAPTER_CORE_TESTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/adapter-core)

pivot_add_test(AdapterCoreTypesTest
  SOURCES ${ADAPTER_CORE_TESTS}/TypesImplTest.cpp
  LIBS FaceKitAdapterCore)

# Engines tests link the core library, which carries the observer side's
# BatchObserver the engines hold by value.
function(adapter_core_engines_test name)
  pivot_add_test(${name} SOURCES ${ARGN} ${ADAPTER_CORE_TESTS}/SdkFakes.cpp
    LIBS FaceKitAdapterCore Pivot::TestHost Boost::filesystem fmt::fmt)
endfunction()

if(TARGET Pivot::TestHost)
  adapter_core_engines_test(AdapterCoreEnginesTest ${ADAPTER_CORE_TESTS}/EnginesTest.cpp)
  # SDK log routing (each case in a forked child) and the engines in file mode.
  adapter_core_engines_test(AdapterCoreLoggerTest ${ADAPTER_CORE_TESTS}/SdkLoggerTest.cpp)
endif()
