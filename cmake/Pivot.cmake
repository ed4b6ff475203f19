# Shared helpers for the project's targets.

# pivot_add_test(NAME SOURCES... LIBS...): a GoogleTest binary registered with
# ctest. Tests find assets through PIVOT_ASSETS and the built libraries through
# PIVOT_LIB_DIR.
function(pivot_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT PIVOT_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PIVOT_ASSETS="${PIVOT_ASSETS}"
    PIVOT_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    PIVOT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props ENVIRONMENT "PIVOT_ASSETS=${PIVOT_ASSETS}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
