# The face-search engine behind CreateFaceSearch / CreateFaceSearchV2.
list(APPEND MODULE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/FaceSearch.cpp)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../tests/search/module-search-tests.cmake)
  list(APPEND MODULE_TEST_FRAGMENTS ${CMAKE_CURRENT_LIST_DIR}/../tests/search/module-search-tests.cmake)
endif()
