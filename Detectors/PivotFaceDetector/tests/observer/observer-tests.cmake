# Tests of the adapter's observer (included by the adapter's CMakeLists after
# the libraries exist).
set(OBSERVER_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
if(TARGET Pivot::TestHost)
  find_package(Boost 1.74 REQUIRED COMPONENTS filesystem)
  find_package(fmt REQUIRED)
  set(OBSERVER_FAKE_TESTS ${OBSERVER_TEST_DIR}/ObserverTest.cpp ${OBSERVER_TEST_DIR}/FakeSdk.cpp)
  foreach(extra EstimationsTest.cpp)
    if(EXISTS ${OBSERVER_TEST_DIR}/${extra})
      list(APPEND OBSERVER_FAKE_TESTS ${OBSERVER_TEST_DIR}/${extra})
    endif()
  endforeach()
  pivot_add_test(AdapterObserverTest
    SOURCES ${OBSERVER_FAKE_TESTS}
    LIBS FaceKitAdapterCore Pivot::TestHost Boost::filesystem fmt::fmt)
  if(TARGET AdapterObserverTest AND TARGET CudaStandIn)
    target_compile_definitions(AdapterObserverTest PRIVATE PIVOT_CUDA_STAND_IN=1)
  endif()
endif()

# The observer over the real face and track engines on the generated clip.
if(TARGET Pivot::TestHost AND EXISTS ${OBSERVER_TEST_DIR}/ObserverClipTest.cpp)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OBSERVER_JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  find_package(OpenCV REQUIRED COMPONENTS core videoio)
  pivot_add_test(AdapterObserverClipTest
    SOURCES ${OBSERVER_TEST_DIR}/ObserverClipTest.cpp ${OBSERVER_TEST_DIR}/ObserverStopTest.cpp
    LIBS FaceKitAdapterCore Pivot::TestHost Boost::filesystem PkgConfig::OBSERVER_JSONCPP
      opencv_videoio opencv_imgcodecs opencv_imgproc)
endif()

# Benchmark: bin/ObserverBench, the observer's own cost per frame over the
# scripted SDK.
if(PIVOT_BUILD_BENCHMARKS AND TARGET Pivot::TestHost)
  add_executable(ObserverBench
    ${PROJECT_SOURCE_DIR}/tools/bench/observer/ObserverBench.cpp
    ${OBSERVER_TEST_DIR}/FakeSdk.cpp)
  target_include_directories(ObserverBench PRIVATE ${OBSERVER_TEST_DIR})
  target_compile_definitions(ObserverBench PRIVATE PIVOT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(ObserverBench PRIVATE FaceKitAdapterCore Pivot::TestHost Boost::filesystem
    benchmark::benchmark Threads::Threads)
  if(TARGET CudaStandIn)
    target_compile_definitions(ObserverBench PRIVATE PIVOT_CUDA_STAND_IN=1)
  endif()
endif()

# CreateObserver through the built adapter library, opened as the plug-in does.
if(TARGET Pivot::TestHost AND EXISTS ${OBSERVER_TEST_DIR}/CreateObserverTest.cpp)
  pivot_add_test(AdapterCreateObserverTest
    SOURCES ${OBSERVER_TEST_DIR}/CreateObserverTest.cpp
    LIBS VAZiridor::Types FaceKitAdapterCore Pivot::TestHost Boost::filesystem ${CMAKE_DL_LIBS})
  if(TARGET AdapterCreateObserverTest)
    add_dependencies(AdapterCreateObserverTest FaceKitAdapterGpu)
  endif()
endif()
