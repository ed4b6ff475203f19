# The YUV frame converter of libRiDezaz.so (ZelCv::Utils), built on libyuv.
if(NOT TARGET Pivot::libyuv)
  pivot_require_header(LIBYUV_INCLUDE_DIR libyuv.h libyuv-dev)
  pivot_require_library(LIBYUV_LIBRARY yuv libyuv-dev)
  add_library(Pivot::libyuv UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Pivot::libyuv PROPERTIES
    IMPORTED_LOCATION ${LIBYUV_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBYUV_INCLUDE_DIR})
endif()
list(APPEND RIDEZAZ_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/YuvFrameConverter.cpp)
list(APPEND RIDEZAZ_LIBS Pivot::libyuv)
