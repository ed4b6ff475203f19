# Tests of libRiDezaz. The YUV converter registers its own in tests-yuv.cmake.
pivot_add_test(RiDezazPoolTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ThreadPoolTest.cpp LIBS RiDezaz)
include(${CMAKE_CURRENT_LIST_DIR}/tests-yuv.cmake OPTIONAL)
