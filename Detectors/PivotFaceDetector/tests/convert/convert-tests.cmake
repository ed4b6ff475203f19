# Tests and benchmarks of the adapter's frame conversion (included by the
# adapter's CMakeLists after FaceKitAdapterConvert exists).
set(CONVERT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
# The GPU converter's tests need the CUDA stand-in: its failure hook, and
# "device memory" that host code can fill.
set(CONVERT_TEST_SOURCES ${CONVERT_TEST_DIR}/FrameConverterTest.cpp)
set(CONVERT_TEST_LIBS FaceKitAdapterConvert)
if(TARGET CudaStandIn)
  list(APPEND CONVERT_TEST_SOURCES ${CONVERT_TEST_DIR}/GpuFrameConverterTest.cpp)
endif()
if(TARGET Pivot::TestHost)
  list(APPEND CONVERT_TEST_SOURCES ${CONVERT_TEST_DIR}/HostFramesTest.cpp)
  list(APPEND CONVERT_TEST_LIBS Pivot::TestHost)
endif()
pivot_add_test(AdapterConvertTests SOURCES ${CONVERT_TEST_SOURCES} LIBS ${CONVERT_TEST_LIBS})
if(TARGET AdapterConvertTests)
  target_include_directories(AdapterConvertTests PRIVATE
    ${CONVERT_TEST_DIR} ${PROJECT_SOURCE_DIR}/Platform/RiDezaz/tests)
  if(TARGET CudaStandIn)
    target_compile_definitions(AdapterConvertTests PRIVATE PIVOT_CUDA_STAND_IN=1)
  endif()
endif()

# Benchmarks: bin/ConvertBench (planar 1080p region against bare libyuv, the
# emulated NV12 path).
if(PIVOT_BUILD_BENCHMARKS)
  add_executable(ConvertBench ${PROJECT_SOURCE_DIR}/tools/bench/convert/ConvertBench.cpp)
  target_include_directories(ConvertBench PRIVATE
    ${CONVERT_TEST_DIR} ${PROJECT_SOURCE_DIR}/Platform/RiDezaz/tests)
  target_link_libraries(ConvertBench PRIVATE FaceKitAdapterConvert Pivot::libyuv benchmark::benchmark)
endif()
