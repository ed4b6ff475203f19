# bin/SearchBench: descriptor builds per image size and descriptor comparisons
# per second through the module's face-search service, on the real SDK and the
# packaged photos.
if(PIVOT_BUILD_BENCHMARKS AND TARGET Pivot::TestHost)
  find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
  add_executable(SearchBench ${PROJECT_SOURCE_DIR}/tools/bench/search/SearchBench.cpp)
  target_link_libraries(SearchBench PRIVATE Pivot::TestHost ZEL8::HostSdk benchmark::benchmark
                        opencv_core opencv_imgproc opencv_imgcodecs Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(SearchBench PRIVATE
    PIVOT_ASSETS="${PIVOT_ASSETS}"
    PIVOT_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  add_dependencies(SearchBench PivotFaceDetector FaceKitAdapterGpu FaceEngine)
endif()
