# Frame conversion of the adapter: NV12 frames in device memory (CUDA/NPP) and
# planar YUV frames in host memory (the framework's FrameConverter over the
# RiDezaz YUV converter). FaceKitAdapterConvert is linked into the adapter;
# the observer and the tests use it too.
pivot_require_targets("The adapter's frame conversion" RiDezaz Pivot::Cuda)
add_library(FaceKitAdapterConvert STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GpuFrameConverter.cpp
  ${PROJECT_SOURCE_DIR}/ZelFramework/src/FrameConverter/FrameConverter.cpp)
set_target_properties(FaceKitAdapterConvert PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(FaceKitAdapterConvert PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/ZelFramework/src)
target_link_libraries(FaceKitAdapterConvert PUBLIC ZEL8::HostSdk RiDezaz Pivot::Cuda)
list(APPEND ADAPTER_LIBS FaceKitAdapterConvert)
list(APPEND ADAPTER_TEST_FRAGMENTS ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/convert/convert-tests.cmake)
