# The YUV frame converter of libRiDezaz.so (ZelCv::Utils), built on libyuv.
if(NOT TARGET Pivot::libyuv)
  find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
  find_library(LIBYUV_LIBRARY yuv REQUIRED)
  add_library(Pivot::libyuv UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Pivot::libyuv PROPERTIES
    IMPORTED_LOCATION ${LIBYUV_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBYUV_INCLUDE_DIR})
endif()
list(APPEND RIDEZAZ_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/YuvFrameConverter.cpp)
list(APPEND RIDEZAZ_LIBS Pivot::libyuv)
