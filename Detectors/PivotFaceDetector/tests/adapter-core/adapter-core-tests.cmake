# Tests of the adapter core: value wrappers, SDK log routing and shared engines.
set(ADAPTER_CORE_TESTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/adapter-core)

pivot_add_test(AdapterCoreTypesTest
  SOURCES ${ADAPTER_CORE_TESTS}/TypesImplTest.cpp
  LIBS FaceKitAdapterCore)
