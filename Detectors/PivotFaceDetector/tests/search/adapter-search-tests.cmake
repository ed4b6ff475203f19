# The adapter's searcher and its engine set: over a scripted fake SDK, and over
# the real SDK on the packaged photos.
if(PIVOT_BUILD_TESTS AND TARGET Pivot::TestHost)
  # libjpeg writes the plain CMYK JPEGs print programs save (libturbojpeg writes only YCCK).
  find_package(JPEG REQUIRED)
  set(SEARCH_TEST_DIR ${PROJECT_SOURCE_DIR}/Detectors/PivotFaceDetector/tests/search)
  pivot_add_test(AdapterSearchTests
    SOURCES
      ${SEARCH_TEST_DIR}/CmykJpeg.cpp
      ${SEARCH_TEST_DIR}/SearchFakes.cpp
      ${SEARCH_TEST_DIR}/SearcherEnginesTest.cpp
      ${SEARCH_TEST_DIR}/SearcherTest.cpp
      ${SEARCH_TEST_DIR}/SearcherPhotoTest.cpp
      ${SEARCH_TEST_DIR}/StbImageWrite.c
      ${SEARCH_TEST_DIR}/TsanSuppressions.cpp
    LIBS FaceKitAdapterCore Pivot::TestHost Boost::filesystem fmt::fmt PkgConfig::SEARCHER_TURBOJPEG JPEG::JPEG)
  target_include_directories(AdapterSearchTests PRIVATE ${SEARCH_TEST_DIR} ${PIVOT_STB_IMAGE_INCLUDE_DIR})
  set_source_files_properties(${SEARCH_TEST_DIR}/StbImageWrite.c PROPERTIES COMPILE_OPTIONS "-w")
  # The photo tests read the SDK settings the build puts beside the libraries.
  add_dependencies(AdapterSearchTests FaceEngine)
endif()
