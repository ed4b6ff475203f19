# Tests of the YUV frame converter.
pivot_add_test(RiDezazYuvTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/YuvFrameConverterTest.cpp
  LIBS RiDezaz)
if(TARGET RiDezazYuvTests)
  target_include_directories(RiDezazYuvTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
endif()
