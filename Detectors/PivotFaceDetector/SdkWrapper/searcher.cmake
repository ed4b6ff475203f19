# The face searcher and its engine set. Their sources join FaceKitAdapterCore
# (beside the SDK log routing and the value wrappers they use); libturbojpeg
# decodes JPEG still images, stb_image the other formats.
pivot_require_header(STB_IMAGE_INCLUDE_DIR stb_image.h libstb-dev PATH_SUFFIXES stb)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SEARCHER_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pivot_require_targets("The adapter's searcher" FaceKitAdapterCore)
target_sources(FaceKitAdapterCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Searcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearcherEngines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StbImage.c)
target_include_directories(FaceKitAdapterCore PRIVATE ${STB_IMAGE_INCLUDE_DIR})
target_link_libraries(FaceKitAdapterCore PRIVATE PkgConfig::SEARCHER_TURBOJPEG)
# Third-party decoder: its own warnings are not ours to fix.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/StbImage.c PROPERTIES COMPILE_OPTIONS "-w")
set(PIVOT_STB_IMAGE_INCLUDE_DIR ${STB_IMAGE_INCLUDE_DIR})
foreach(fragment
    ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/search/adapter-search-tests.cmake
    ${PROJECT_SOURCE_DIR}/tools/bench/search/bench.cmake)
  if(EXISTS ${fragment})
    list(APPEND ADAPTER_TEST_FRAGMENTS ${fragment})
  endif()
endforeach()
